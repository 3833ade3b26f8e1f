/*
 * Checks how log() builds a syslog record: the level, file, line and function are joined in front
 * of the caller's format, the caller's arguments are expanded, and the record is written through
 * openlog and syslog, which SyslogRecorder captures. The tests cover field layout, one openlog per
 * call, the single priority used for every level, line number formatting, cutting long texts,
 * empty texts, concurrent callers and the logging macros. onlyRecord expects each call to leave
 * exactly one record.
 */
#include "oxengine/util/Log.h"

#include "SyslogRecorder.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <thread>
#include <vector>

using oxtest::SyslogRecorder;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { SyslogRecorder::clear(); }

    oxtest::SyslogRecord onlyRecord()
    {
        std::vector<oxtest::SyslogRecord> records = SyslogRecorder::records();
        EXPECT_EQ(records.size(), 1u);
        // Returns an empty record when none exists, so the caller's comparison fails cleanly
        // rather than reading past the end.
        return records.empty() ? oxtest::SyslogRecord() : records.front();
    }
};

TEST_F(LogTest, RecordCarriesLevelFileLineFunctionAndExpandedArguments)
{
    oxengine::util::log("oxengine/core/TimerScheduler.cpp", 42, "registerTimer", "Error:",
                        "Thread deadlocked in %s.", "registerTimer");

    oxtest::SyslogRecord record = onlyRecord();
    // format is the joined prefix plus the caller's format before expansion; message is the text
    // after the "%s" was replaced.
    EXPECT_EQ(record.format, "Error:oxengine/core/TimerScheduler.cpp:42:registerTimer Thread deadlocked in %s.");
    EXPECT_EQ(record.message, "Error:oxengine/core/TimerScheduler.cpp:42:registerTimer Thread deadlocked in registerTimer.");
}

TEST_F(LogTest, OpensTheLogOnEveryCallAsAUserApplication)
{
    oxengine::util::log("a.cpp", 1, "f", "Info:", "one");
    oxengine::util::log("a.cpp", 2, "f", "Info:", "two");

    // One openlog for each of the two calls.
    EXPECT_EQ(SyslogRecorder::openlogCalls(), 2);
    oxtest::SyslogRecord record = SyslogRecorder::records().back();
    EXPECT_EQ(record.ident, oxengine::util::kLogIdent);
    EXPECT_EQ(record.option, 0);
    EXPECT_EQ(record.facility, LOG_USER);
}

TEST_F(LogTest, EveryLevelGoesOutAtInfoPriority)
{
    for (const char* level : {oxengine::util::kLogDebug, oxengine::util::kLogInfo,
                              oxengine::util::kLogWarning, oxengine::util::kLogError})
        oxengine::util::log("a.cpp", 1, "f", level, "text");

    std::vector<oxtest::SyslogRecord> records = SyslogRecorder::records();
    ASSERT_EQ(records.size(), 4u);
    const char* expected[] = {"Debug:a.cpp", "Info:a.cpp", "Warning:a.cpp", "Error:a.cpp"};
    for (size_t i = 0; i < records.size(); ++i) {
        // The level is carried only in the text prefix; the syslog priority is LOG_INFO for all
        // four levels.
        EXPECT_EQ(records[i].priority, LOG_INFO);
        EXPECT_EQ(records[i].message.rfind(expected[i], 0), 0u) << records[i].message;
    }
}

TEST_F(LogTest, LineNumbersArePrintedUnchanged)
{
    struct Case { int line; const char* expected; };
    const Case cases[] = {
        {0, "Info:f.cpp:0:fn x"},
        {-17, "Info:f.cpp:-17:fn x"},
        {2147483647, "Info:f.cpp:2147483647:fn x"},
        // Eleven characters with the sign: the record must still keep its whole text.
        {-2147483647 - 1, "Info:f.cpp:-2147483648:fn x"},
    };
    for (const Case& c : cases) {
        SyslogRecorder::clear();
        oxengine::util::log("f.cpp", c.line, "fn", "Info:", "x");
        // The line number is printed as a plain signed int.
        EXPECT_EQ(onlyRecord().message, c.expected);
    }
}

TEST_F(LogTest, LongTextsAreCutBeforeTheArgumentsAreApplied)
{
    // The caller's "%d" lies beyond the 1024th character, so it never becomes a conversion.
    std::string format(2000, 'f');
    // Puts "%d" at characters 1500 and 1501, well past the 1024-character cut.
    format.replace(1500, 2, "%d");
    const std::string level(30, 'L');
    const std::string file(1500, 'p');
    const std::string function(1100, 'n');

    oxengine::util::log(file.c_str(), 7, function.c_str(), level.c_str(), format.c_str(), 99);

    // The 30-character level is cut to 20 characters, and the file, function and format to 1024
    // characters each, so the argument 99 never appears in the message.
    const std::string expected = std::string(20, 'L') + std::string(1024, 'p') + ":7:" +
                                 std::string(1024, 'n') + " " + std::string(1024, 'f');
    EXPECT_EQ(onlyRecord().message, expected);
}

TEST_F(LogTest, AFormatOfJustUnderTheCutKeepsItsConversions)
{
    // 1020 plus 2 characters is 1022, under the cut, so "%d" survives and becomes "12345" even
    // though the expanded text is then longer than 1024.
    std::string format(1020, 'f');
    format += "%d";
    oxengine::util::log("f.cpp", 3, "fn", "Debug:", format.c_str(), 12345);
    EXPECT_EQ(onlyRecord().message, "Debug:f.cpp:3:fn " + std::string(1020, 'f') + "12345");
}

TEST_F(LogTest, EmptyTextsStillMakeARecord)
{
    const char* empty = "";
    oxengine::util::log(empty, 0, empty, empty, empty);
    // The separators ":" and " " remain when every text is empty.
    EXPECT_EQ(onlyRecord().message, ":0: ");
}

TEST_F(LogTest, ConcurrentCallersEachWriteWholeRecords)
{
    const int threads = 8;
    const int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                oxengine::util::log("w.cpp", t, "worker", "Info:", "record %d of %d", i, t);
        });
    for (std::thread& w : workers)
        w.join();

    std::vector<std::string> messages = SyslogRecorder::messages();
    // Eight threads times 200 records each is 1600, and every record starts with the expected
    // prefix.
    ASSERT_EQ(messages.size(), static_cast<size_t>(threads * perThread));
    for (const std::string& m : messages)
        EXPECT_EQ(m.rfind("Info:w.cpp:", 0), 0u) << m;
}

TEST_F(LogTest, MacrosPassTheCallersSourcePathAndFunction)
{
    OX_LOG_WARNING("value %d", 5);
    const std::string message = onlyRecord().message;
    EXPECT_EQ(message.rfind("Warning:tests/oxengine/util/LogTest.cpp:", 0), 0u) << message;
    // gtest puts a test's code in a method named TestBody, and the macro passes that function name
    // along with the path.
    EXPECT_NE(message.find(":TestBody value 5"), std::string::npos) << message;
}

} // namespace
