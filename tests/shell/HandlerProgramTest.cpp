// The JavaScript handlers of the whole reader, called over its standard input
// as the JavaScript side calls them, headless: what each answers and replies,
// what it logs, and the files it writes.

#include "ReaderDocuments.h"
#include "ReaderSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace oxtest {
namespace {

using oxlr::fixture::Fault;

class ReaderHandlers : public ::testing::Test {
protected:
    explicit ReaderHandlers(ReaderProcess::User user = ReaderProcess::User::Test)
        : reader(ReaderSession::headless(), user)
    {
    }

    // A document of pages of the size given, written into the test's directory.
    std::string sample(const std::string& name, int pages, float width, float height, Fault fault = Fault::None)
    {
        const std::string path = reader.directory().file(name);
        ReaderDocuments::writeSample(path, pages, width, height, fault);
        return path;
    }

    void expectPageSize(const std::string& index, const std::string& reply)
    {
        const CallOutcome outcome = reader.call({"getPageSize", index});
        EXPECT_TRUE(outcome.answered) << reader.context();
        EXPECT_TRUE(outcome.result) << reader.context();
        EXPECT_THAT(outcome.replies, ElementsAre(reply)) << "page " << index;
    }

    // After a refused "open" of path, following one of the document of
    // openFirstDocument: one Error record, with the reason given, and the
    // document opened before still answers on its pages.
    void expectRefusedLeavingTheFirstDocument(const CallOutcome& outcome, const std::string& path,
                                              const std::string& reason)
    {
        ASSERT_TRUE(outcome.answered) << reader.context();
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(errorsContaining(":open "), 1u) << reader.context();
        EXPECT_EQ(errorsContaining(":open File '" + path + "' " + reason), 1u) << reader.context();
        EXPECT_EQ(reader.log().countContaining("Successfully opened oxlr file '" + path + "'"), 0u);
        expectPageSize("1", "384 512");
        const CallOutcome turn = reader.call({"setPageIndex", "1"});
        EXPECT_TRUE(turn.result) << reader.context();
        EXPECT_THAT(turn.calls, ElementsAre("onScrollToPage\t1"));
        const std::string thumbnail = reader.directory().file("t.jpg");
        EXPECT_TRUE(reader.call({"saveThumbnail", "1", "0", thumbnail}).result) << reader.context();
        EXPECT_TRUE(fileExists(thumbnail));
        EXPECT_EQ(reader.log().countContaining("Trying to use a not loaded oxlr file."), 0u) << reader.context();
    }

    void openFirstDocument()
    {
        ASSERT_TRUE(reader.call({"open", sample("first.oxlr", 2, 384, 512)}).result) << reader.context();
    }

    size_t errorsContaining(const std::string& text)
    {
        size_t count = 0;
        for (const std::string& record : reader.log().recordsContaining(text))
            if (record.rfind("Error:", 0) == 0)
                ++count;
        return count;
    }

    ReaderSession reader;
};

// --- open

struct OpenArguments {
    const char* name;
    std::vector<std::string> parameters;
};

class ReaderOpenArguments : public ::testing::TestWithParam<OpenArguments> {};

TEST_P(ReaderOpenArguments, AnythingButOnePathIsRefusedAndOpensNothing)
{
    ReaderSession reader(ReaderSession::headless());
    const std::string document = reader.directory().file("sample.oxlr");
    ReaderDocuments::writeSample(document, 2, 384, 512);
    std::vector<std::string> call = {"open"};
    for (const std::string& parameter : GetParam().parameters)
        call.push_back(parameter == "<document>" ? document : parameter);

    const CallOutcome outcome = reader.call(call);

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(reader.log().countContaining("Error:WebOSPagoraReader.cpp"), 1u) << reader.context();
    EXPECT_EQ(reader.log().countContaining(":open Invalid number of parameters (open)"), 1u) << reader.context();
    EXPECT_EQ(reader.log().countContaining("Trying to load oxlr file"), 0u) << reader.context();
    const CallOutcome size = reader.call({"getPageSize", "0"});
    EXPECT_FALSE(size.result) << "a document is open";
    EXPECT_THAT(size.replies, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Counts, ReaderOpenArguments,
                         ::testing::Values(OpenArguments{"None", {}},
                                           OpenArguments{"Two", {"<document>", "<document>"}}),
                         [](const ::testing::TestParamInfo<OpenArguments>& info) { return info.param.name; });

TEST_F(ReaderHandlers, OpenOfAMissingPathIsRefusedAndTheCurrentDocumentStays)
{
    ASSERT_TRUE(reader.call({"open", sample("first.oxlr", 2, 384, 512)}).result) << reader.context();
    const std::string missing = reader.directory().file("no such file.oxlr");

    const CallOutcome outcome = reader.call({"open", missing});

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(errorsContaining(":open File '" + missing + "' does not exist."), 1u) << reader.context();
    expectPageSize("0", "384 512");
}

struct NotARegularFile {
    const char* name;
    const char* kind;
    // Makes it in the test's folder, or finds it; answers its path.
    std::string (*make)(const std::string& directory);
};

class ReaderOpenNotARegularFile : public ReaderHandlers, public ::testing::WithParamInterface<NotARegularFile> {};

// Opening a named pipe waits for a writer, and with it every later call and
// frame: such a path is refused before anything opens it.
TEST_P(ReaderOpenNotARegularFile, IsRefusedAtOnceAndTheCurrentDocumentStays)
{
    ASSERT_TRUE(reader.call({"open", sample("first.oxlr", 2, 384, 512)}).result) << reader.context();
    const std::string path = GetParam().make(reader.directory().path());

    const CallOutcome outcome = reader.call({"open", path});

    ASSERT_TRUE(outcome.answered) << "the call never returned\n" << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(errorsContaining(":open File '" + path + "' is " + GetParam().kind + ", not a regular file."), 1u)
        << reader.context();
    EXPECT_EQ(errorsContaining(":open "), 1u) << reader.context();
    EXPECT_EQ(reader.log().countContaining("Mapping file " + path), 0u) << reader.context();
    expectPageSize("0", "384 512");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReaderOpenNotARegularFile,
    ::testing::Values(NotARegularFile{"NamedPipe", "a named pipe",
                                      [](const std::string& directory) {
                                          const std::string pipe = directory + "/pipe.oxlr";
                                          mkfifo(pipe.c_str(), 0600);
                                          return pipe;
                                      }},
                      NotARegularFile{"Folder", "a folder",
                                      [](const std::string& directory) {
                                          const std::string folder = directory + "/folder.oxlr";
                                          mkdir(folder.c_str(), 0700);
                                          return folder;
                                      }},
                      NotARegularFile{"Socket", "a socket",
                                      [](const std::string& directory) {
                                          const std::string path = directory + "/socket.oxlr";
                                          sockaddr_un address = {};
                                          address.sun_family = AF_UNIX;
                                          path.copy(address.sun_path, sizeof(address.sun_path) - 1);
                                          const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                          bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
                                          close(socket);
                                          return path;
                                      }},
                      NotARegularFile{"Device", "a character device",
                                      [](const std::string&) { return std::string("/dev/null"); }}),
    [](const ::testing::TestParamInfo<NotARegularFile>& info) { return info.param.name; });

struct DocumentLink {
    const char* name;
    // A symbolic link in the folder that leads to the document; answers it.
    std::string (*make)(const std::string& directory, const std::string& document);
};

class ReaderOpenThroughALink : public ReaderHandlers, public ::testing::WithParamInterface<DocumentLink> {};

// What has to be a regular file is the file the path leads to, not the path's
// last name: a document reached through a link opens.
TEST_P(ReaderOpenThroughALink, OpensTheDocumentItLeadsTo)
{
    const std::string document = sample("linked.oxlr", 3, 600, 800);
    const std::string link = GetParam().make(reader.directory().path(), document);

    const CallOutcome outcome = reader.call({"open", link});

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_TRUE(outcome.result) << reader.context();
    EXPECT_EQ(errorsContaining(":open "), 0u) << reader.context();
    EXPECT_EQ(reader.log().countContaining(":open Successfully opened oxlr file '" + link + "'"), 1u)
        << reader.context();
    expectPageSize("2", "600 800");
}

INSTANTIATE_TEST_SUITE_P(
    Links, ReaderOpenThroughALink,
    ::testing::Values(DocumentLink{"Absolute",
                                   [](const std::string& directory, const std::string& document) {
                                       const std::string link = directory + "/absolute.oxlr";
                                       std::filesystem::create_symlink(document, link);
                                       return link;
                                   }},
                      DocumentLink{"Relative",
                                   [](const std::string& directory, const std::string&) {
                                       const std::string link = directory + "/relative.oxlr";
                                       std::filesystem::create_symlink("linked.oxlr", link);
                                       return link;
                                   }},
                      DocumentLink{"ToALink",
                                   [](const std::string& directory, const std::string& document) {
                                       std::filesystem::create_symlink(document, directory + "/first.oxlr");
                                       const std::string link = directory + "/second.oxlr";
                                       std::filesystem::create_symlink(directory + "/first.oxlr", link);
                                       return link;
                                   }}),
    [](const ::testing::TestParamInfo<DocumentLink>& info) { return info.param.name; });

struct UncheckablePath {
    const char* name;
    const char* reason;
    // Puts a document where the path cannot be looked at; answers the path.
    std::string (*make)(const std::string& directory, const std::string& document);
};

// The system lets the superuser into any folder: the reader runs as a user
// that it stops.
class ReaderOpenUncheckable : public ReaderHandlers, public ::testing::WithParamInterface<UncheckablePath> {
protected:
    ReaderOpenUncheckable()
        : ReaderHandlers(ReaderProcess::User::Unprivileged)
    {
    }
};

// Such a file may well exist: "does not exist" would send its user looking in
// the wrong place.
TEST_P(ReaderOpenUncheckable, IsRefusedWithTheSystemsReason)
{
    ASSERT_TRUE(reader.call({"open", sample("first.oxlr", 2, 384, 512)}).result) << reader.context();
    const std::string path = GetParam().make(reader.directory().path(), sample("second.oxlr", 3, 600, 800));

    const CallOutcome outcome = reader.call({"open", path});
    chmod(reader.directory().file("closed").c_str(), 0700); // so that the folder can be removed

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(errorsContaining(":open Unable to check file '" + path + "': " + GetParam().reason + "."), 1u)
        << reader.context();
    EXPECT_EQ(reader.log().countContaining("does not exist"), 0u) << reader.context();
    expectPageSize("0", "384 512");
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ReaderOpenUncheckable,
    ::testing::Values(UncheckablePath{"LoopOfLinks", "Too many levels of symbolic links",
                                      [](const std::string& directory, const std::string&) {
                                          const std::string loop = directory + "/loop";
                                          symlink("loop", loop.c_str());
                                          return loop + "/second.oxlr";
                                      }},
                      UncheckablePath{"FolderThatMayNotBeEntered", "Permission denied",
                                      [](const std::string& directory, const std::string& document) {
                                          const std::string closed = directory + "/closed";
                                          mkdir(closed.c_str(), 0700);
                                          const std::string path = closed + "/second.oxlr";
                                          rename(document.c_str(), path.c_str());
                                          chmod(closed.c_str(), 0600);
                                          return path;
                                      }}),
    [](const ::testing::TestParamInfo<UncheckablePath>& info) { return info.param.name; });

struct BrokenContainer {
    const char* name;
    Fault fault;
};

class ReaderOpenBroken : public ReaderHandlers, public ::testing::WithParamInterface<BrokenContainer> {};

// The container's check fails: its exception is caught in the handler.
TEST_P(ReaderOpenBroken, IsRefusedWithTheReasonLoggedOnceAndTheProgramGoesOn)
{
    ASSERT_TRUE(reader.call({"open", sample("first.oxlr", 2, 384, 512)}).result) << reader.context();
    const std::string broken = sample("broken.oxlr", 2, 600, 800, GetParam().fault);

    const CallOutcome outcome = reader.call({"open", broken});

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_THAT(outcome.errors, IsEmpty()) << "an exception reached the bridge";
    const std::vector<std::string> errors = reader.log().recordsContaining("Integrity check failed for data 0x");
    ASSERT_EQ(errors.size(), 1u) << reader.context();
    EXPECT_EQ(errors.front().rfind("Error:WebOSPagoraReader.cpp:", 0), 0u) << errors.front();
    EXPECT_NE(errors.front().find(":open "), std::string::npos) << errors.front();
    EXPECT_EQ(reader.log().countContaining("Successfully opened oxlr file '" + broken + "'"), 0u);
    expectPageSize("0", "384 512");
    EXPECT_TRUE(reader.process().running());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReaderOpenBroken,
                         ::testing::Values(BrokenContainer{"WrongChecksum", Fault::BadChecksum},
                                           BrokenContainer{"WrongMagic", Fault::BadMagic}),
                         [](const ::testing::TestParamInfo<BrokenContainer>& info) { return info.param.name; });

TEST_F(ReaderHandlers, ASecondOpenReplacesTheDocumentInTheSameView)
{
    const std::string first = sample("first.oxlr", 2, 384, 512);
    const std::string second = sample("second.oxlr", 3, 600, 800);
    ASSERT_TRUE(reader.call({"open", first}).result) << reader.context();
    expectPageSize("0", "384 512");

    const CallOutcome outcome = reader.call({"open", second});

    ASSERT_TRUE(outcome.result) << reader.context();
    EXPECT_EQ(reader.log().countContaining(":open Trying to load oxlr file '" + second + "'"), 1u);
    EXPECT_EQ(reader.log().countContaining(":open Successfully opened oxlr file '" + second + "'"), 1u);
    expectPageSize("0", "600 800");
    // One renderer and one view for both documents.
    EXPECT_EQ(reader.log().countContaining("Initialisation of TextureLoader"), 1u) << reader.context();
    EXPECT_EQ(reader.log().countContaining(":printGLString GL Version = "), 1u) << reader.context();
}

TEST_F(ReaderHandlers, DocumentsReplacedWhileThePagesAreDrawnAndLoadedLeaveTheProgramSound)
{
    const std::string first = sample("first.oxlr", 4, 384, 512);
    const std::string second = sample("second.oxlr", 3, 600, 800);
    ASSERT_TRUE(reader.call({"open", first}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    ASSERT_TRUE(reader.log().waitFor(":main Wating for event", kAnswerTimeoutMs)) << reader.context();

    // Each document goes while its page views may still be loading it.
    for (int round = 0; round < 8; ++round) {
        ASSERT_TRUE(reader.call({"open", second}).result) << "round " << round << "\n" << reader.context();
        ASSERT_TRUE(reader.call({"setPageIndex", "2"}).result) << reader.context();
        ASSERT_TRUE(reader.call({"saveThumbnail", "1", "0", reader.directory().file("t.jpg")}).result)
            << reader.context();
        ASSERT_TRUE(reader.call({"open", first}).result) << reader.context();
        ASSERT_TRUE(reader.call({"setPageIndex", "3"}).result) << reader.context();
    }

    expectPageSize("0", "384 512");
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
}

struct UnloadableDocument {
    const char* name;
    bool empty; // an empty file, else a sample written with the fault
    Fault fault;
    const char* reason;
};

class ReaderOpenUnloadable : public ReaderHandlers, public ::testing::WithParamInterface<UnloadableDocument> {};

// A document that did not load has no pages to show: opening it would put a
// blank reader in place of the document being read.
TEST_P(ReaderOpenUnloadable, IsRefusedWithTheReasonAndTheCurrentDocumentStaysUsable)
{
    ASSERT_NO_FATAL_FAILURE(openFirstDocument());
    const std::string path = reader.directory().file("unloadable.oxlr");
    if (GetParam().empty)
        writeFile(path, "");
    else
        ReaderDocuments::writeSample(path, 3, 600, 800, GetParam().fault);

    const CallOutcome outcome = reader.call({"open", path});

    expectRefusedLeavingTheFirstDocument(outcome, path, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ReaderOpenUnloadable,
    ::testing::Values(UnloadableDocument{"EmptyFile", true, Fault::None, "cannot be mapped."},
                      UnloadableDocument{"UnparsableToc", false, Fault::UnparsableToc,
                                         "has a table of contents that does not parse."},
                      UnloadableDocument{"TruncatedToc", false, Fault::TruncatedToc,
                                         "has a table of contents that does not parse."},
                      UnloadableDocument{"TocPastEnd", false, Fault::TocPastEnd,
                                         "has a table of contents that does not parse."}),
    [](const ::testing::TestParamInfo<UnloadableDocument>& info) { return info.param.name; });

// A page of no size, or of a size no page has, leaves nothing to draw it at
// or to take touches by; the page is named, whichever page it is.
struct ImpossiblePageSize {
    const char* name;
    float width;
    float height;
    const char* written; // the size as the Error record gives it
};

void PrintTo(const ImpossiblePageSize& size, std::ostream* out)
{
    *out << size.written;
}

class ReaderOpenImpossiblePageSize : public ReaderHandlers,
                                     public ::testing::WithParamInterface<ImpossiblePageSize> {};

TEST_P(ReaderOpenImpossiblePageSize, IsRefusedNamingThePageAndTheCurrentDocumentStaysUsable)
{
    ASSERT_NO_FATAL_FAILURE(openFirstDocument());
    const std::string path = reader.directory().file("impossible.oxlr");
    ReaderDocuments::writeSizedPages(path, {{768, 1024}, {GetParam().width, GetParam().height}, {768, 1024}});

    const CallOutcome outcome = reader.call({"open", path});

    expectRefusedLeavingTheFirstDocument(outcome, path,
                                         std::string("has page 1 of ") + GetParam().written
                                             + " units, a size no page can have.");
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReaderOpenImpossiblePageSize,
    ::testing::Values(ImpossiblePageSize{"Zero", 0, 0, "0 x 0"}, ImpossiblePageSize{"ZeroWidth", 0, 100, "0 x 100"},
                      ImpossiblePageSize{"ZeroHeight", 100, 0, "100 x 0"},
                      ImpossiblePageSize{"NegativeWidth", -100, 100, "-100 x 100"},
                      ImpossiblePageSize{"NegativeHeight", 100, -100, "100 x -100"},
                      ImpossiblePageSize{"NaNWidth", kNaN, 100, "nan x 100"},
                      ImpossiblePageSize{"NaNHeight", 100, kNaN, "100 x nan"},
                      ImpossiblePageSize{"InfiniteWidth", kInfinity, 100, "inf x 100"},
                      ImpossiblePageSize{"InfiniteHeight", 100, kInfinity, "100 x inf"},
                      ImpossiblePageSize{"Huge", 1e30f, 1e30f, "1.00000002e+30 x 1.00000002e+30"},
                      ImpossiblePageSize{"Tiny", 1e-30f, 1e-30f, "1e-30 x 1e-30"},
                      ImpossiblePageSize{"PastTheLargestSide", 100, 33554432, "100 x 33554432"},
                      ImpossiblePageSize{"BelowTheSmallestSide", 1.f / 2048, 100, "0.00048828125 x 100"},
                      // The floats next to the bounds, told apart from the bounds themselves.
                      ImpossiblePageSize{"JustPastTheLargestSide", 16777218, 100, "16777218 x 100"},
                      ImpossiblePageSize{"JustBelowTheSmallestSide", std::nextafter(1.f / 1024, 0.f), 100,
                                         "0.000976562442 x 100"}),
    [](const ::testing::TestParamInfo<ImpossiblePageSize>& info) { return info.param.name; });

// The largest and the smallest sides a page may have, next to the first ones
// refused above: such pages open and answer their sizes.
TEST_F(ReaderHandlers, PagesOfTheLargestAndSmallestSidesOpen)
{
    const std::string document = reader.directory().file("bounds.oxlr");
    ReaderDocuments::writeSizedPages(document, {{16777216, 16777216}, {1.f / 1024, 1.f / 1024}, {2, 3}});

    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();

    expectPageSize("0", "1.67772e+07 1.67772e+07");
    expectPageSize("1", "0.000976562 0.000976562");
    expectPageSize("2", "2 3");
    EXPECT_EQ(errorsContaining(""), 0u) << reader.context();
}

// A well-formed document without pages is the document's own business: it
// opens, and only asking for a page of it is refused.
TEST_F(ReaderHandlers, AWellFormedDocumentWithoutPagesOpens)
{
    const std::string empty = sample("no pages.oxlr", 0, 384, 512);

    const CallOutcome outcome = reader.call({"open", empty});

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_TRUE(outcome.result) << reader.context();
    const CallOutcome size = reader.call({"getPageSize", "0"});
    EXPECT_FALSE(size.result);
    EXPECT_THAT(size.replies, IsEmpty());
    EXPECT_EQ(errorsContaining(":getPageSize No page 0 while getting page size, the document has 0 pages"), 1u)
        << reader.context();
}

// --- pause and resume

TEST_F(ReaderHandlers, DrawingWaitsForADocumentAndStopsWhilePausedUntilResumed)
{
    const std::string document = sample("sample.oxlr", 2, 384, 512);
    const std::string active = ":main Wating for event";
    const std::string resized = ":main Processing VIDEORESIZE event in thread ";
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    ASSERT_TRUE(reader.call({"getPageSize", "0"}).answered) << reader.context();
    EXPECT_EQ(reader.log().countContaining(active), 0u) << "drawing without a document";

    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    // The loop went active and took the resize that the opening posted.
    ASSERT_TRUE(reader.log().waitFor(resized, kAnswerTimeoutMs)) << reader.context();
    EXPECT_EQ(reader.log().countContaining(active), 1u) << reader.context();
    EXPECT_EQ(reader.log().countContaining(", new size is 320, 240"), 1u) << reader.context();

    ASSERT_TRUE(reader.call({"pause"}).result) << reader.context();
    // Opening again posts an activation without touching the pause: whichever
    // level takes it, the loop is idle once it did.
    const auto activations = [this] {
        return reader.log().countContaining(":main Processing ACTIVEEVENT event in thread ")
            + reader.log().countContaining(":main Event.type:1\\n");
    };
    const size_t before = activations();
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (activations() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(activations(), before) << reader.context();
    ASSERT_TRUE(reader.call({"getPageSize", "0"}).result) << reader.context();
    EXPECT_EQ(reader.log().countContaining(active), 1u) << "drawing while paused\n" << reader.context();

    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();

    const auto resumed = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (reader.log().countContaining(active) < 2 && std::chrono::steady_clock::now() < resumed)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reader.log().countContaining(active), 2u) << reader.context();
}

// --- before any document

struct CallWithoutDocument {
    const char* name;
    std::vector<std::string> call;
};

class ReaderWithoutDocument : public ::testing::TestWithParam<CallWithoutDocument> {};

TEST_P(ReaderWithoutDocument, IsRefusedWithOneErrorAndNoReply)
{
    ReaderSession reader(ReaderSession::headless());
    std::vector<std::string> call = GetParam().call;
    for (std::string& field : call)
        if (field == "<output>")
            field = reader.directory().file("thumbnail.jpg");

    const CallOutcome outcome = reader.call(call);

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_THAT(outcome.replies, IsEmpty());
    EXPECT_THAT(outcome.calls, IsEmpty());
    const std::vector<std::string> errors = reader.log().recordsContaining(":" + call.front() + " ");
    ASSERT_EQ(errors.size(), 1u) << reader.context();
    EXPECT_EQ(errors.front().rfind("Error:", 0), 0u) << errors.front();
    EXPECT_FALSE(fileExists(reader.directory().file("thumbnail.jpg")));
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, ReaderWithoutDocument,
    ::testing::Values(CallWithoutDocument{"SetPageIndex", {"setPageIndex", "0"}},
                      CallWithoutDocument{"GetPageSize", {"getPageSize", "0"}},
                      CallWithoutDocument{"SaveThumbnail", {"saveThumbnail", "0", "0", "<output>"}}),
    [](const ::testing::TestParamInfo<CallWithoutDocument>& info) { return info.param.name; });

// --- page indices outside the document

struct PageHandler {
    const char* name;
    const char* handler;
    const char* doing;
    // The call for the page index; "<output>" stands for a file in the test's folder.
    std::vector<std::string> (*call)(const std::string& page);
};

class ReaderPageOutsideTheDocument : public ReaderHandlers, public ::testing::WithParamInterface<PageHandler> {};

// The document clamps an index into its pages: answered, a page that does not
// exist would bring another page's size or thumbnail.
TEST_P(ReaderPageOutsideTheDocument, IsRefusedWithTheIndexAndTheCountAndChangesNothing)
{
    const std::string document = reader.directory().file("thumbnails.oxlr");
    ReaderDocuments::writeWithThumbnails(document, 3);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    const std::string output = reader.directory().file("thumbnail.jpg");

    for (const std::string page : {"-1", "3", "2147483647"}) {
        std::vector<std::string> call = GetParam().call(page);
        std::replace(call.begin(), call.end(), std::string("<output>"), output);

        const CallOutcome outcome = reader.call(call);

        ASSERT_TRUE(outcome.answered) << reader.context();
        EXPECT_FALSE(outcome.result) << "page " << page;
        EXPECT_THAT(outcome.replies, IsEmpty()) << "page " << page;
        EXPECT_THAT(outcome.calls, IsEmpty()) << "page " << page;
        EXPECT_EQ(errorsContaining(std::string(":") + GetParam().handler + " No page " + page + " while "
                                   + GetParam().doing + ", the document has 3 pages"),
                  1u)
            << reader.context();
        EXPECT_FALSE(fileExists(output)) << "page " << page;
    }
    // Still on the first page: showing it again tells JavaScript of no change.
    const CallOutcome again = reader.call({"setPageIndex", "0"});
    EXPECT_TRUE(again.result) << reader.context();
    EXPECT_THAT(again.calls, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, ReaderPageOutsideTheDocument,
    ::testing::Values(
        PageHandler{"SetPageIndex", "setPageIndex", "setting page index",
                    [](const std::string& page) { return std::vector<std::string>{"setPageIndex", page}; }},
        PageHandler{"GetPageSize", "getPageSize", "getting page size",
                    [](const std::string& page) { return std::vector<std::string>{"getPageSize", page}; }},
        PageHandler{"SaveThumbnail", "saveThumbnail", "saving thumbnail",
                    [](const std::string& page) {
                        return std::vector<std::string>{"saveThumbnail", page, "0", "<output>"};
                    }}),
    [](const ::testing::TestParamInfo<PageHandler>& info) { return info.param.name; });

// --- setPageIndex

struct PageIndexText {
    const char* name;
    const char* text;
    bool accepted;
    const char* scrollsTo; // the page JavaScript hears of, or null
};

class ReaderSetPageIndex : public ReaderHandlers, public ::testing::WithParamInterface<PageIndexText> {};

TEST_P(ReaderSetPageIndex, ReadsTheIndexFromTheStartOfItsText)
{
    ASSERT_TRUE(reader.call({"open", sample("sample.oxlr", 6, 384, 512)}).result) << reader.context();
    const PageIndexText& param = GetParam();

    const CallOutcome outcome = reader.call({"setPageIndex", param.text});

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_EQ(outcome.result, param.accepted) << reader.context();
    if (param.scrollsTo) {
        EXPECT_THAT(outcome.calls, ElementsAre(std::string("onScrollToPage\t") + param.scrollsTo));
    } else {
        EXPECT_THAT(outcome.calls, IsEmpty());
    }
    const std::string refusal =
        std::string(":setPageIndex Invalid page index (") + param.text + ") while setting page index";
    EXPECT_EQ(errorsContaining(refusal), param.accepted ? 0u : 1u) << reader.context();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReaderSetPageIndex,
    ::testing::Values(PageIndexText{"Digit", "3", true, "3"},
                      PageIndexText{"DigitThenLetters", "3abc", true, "3"},
                      PageIndexText{"LeadingBlanksAndSign", "  +2", true, "2"},
                      PageIndexText{"CurrentPage", "0", true, nullptr},
                      PageIndexText{"Letters", "abc", false, nullptr},
                      PageIndexText{"Empty", "", false, nullptr},
                      PageIndexText{"BeyondInt", "99999999999", false, nullptr}),
    [](const ::testing::TestParamInfo<PageIndexText>& info) { return info.param.name; });

// --- getPageSize

TEST_F(ReaderHandlers, PageSizesAreRepliedWithSixSignificantDigits)
{
    const std::string document = reader.directory().file("sizes.oxlr");
    ReaderDocuments::writeSizedPages(document, {{768, 1024}, {12.5f, 300.25f}, {1234567, 0.1f}});
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "768 1024"},
        {"1", "12.5 300.25"},
        {"2", "1.23457e+06 0.1"},
        {"1 and more", "12.5 300.25"},
    };
    for (const auto& [index, reply] : cases)
        expectPageSize(index, reply);

    const CallOutcome refused = reader.call({"getPageSize", "x1"});
    EXPECT_FALSE(refused.result);
    EXPECT_THAT(refused.replies, IsEmpty());
    EXPECT_EQ(errorsContaining(":getPageSize "), 1u) << reader.context();
}

// --- saveThumbnail

struct ThumbnailRequest {
    const char* name;
    const char* page;
    int storedPage; // whose thumbnail lands in the file
};

class ReaderSaveThumbnail : public ReaderHandlers, public ::testing::WithParamInterface<ThumbnailRequest> {};

TEST_P(ReaderSaveThumbnail, WritesTheStoredImageFileUnchanged)
{
    const std::string document = reader.directory().file("thumbnails.oxlr");
    const std::vector<std::string> stored = ReaderDocuments::writeWithThumbnails(document, 3);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    const std::string output = reader.directory().file("page thumbnail.jpg");
    writeFile(output, std::string(100000, 'x')); // an existing, longer file is replaced whole

    const CallOutcome outcome = reader.call({"saveThumbnail", GetParam().page, "0", output});

    ASSERT_TRUE(outcome.result) << reader.context();
    const std::string written = readFile(output);
    EXPECT_EQ(written.size(), stored[static_cast<size_t>(GetParam().storedPage)].size());
    EXPECT_TRUE(written == stored[static_cast<size_t>(GetParam().storedPage)]) << "the bytes differ";
    EXPECT_EQ(reader.log().countContaining(std::string(":saveThumbnail Trying to save thumbnail 0 of page ")
                                           + GetParam().page + " in file " + output),
              1u)
        << reader.context();
    EXPECT_EQ(reader.log().countContaining(std::string(":saveThumbnail Succesfully saved thumbnail 0 of page ")
                                           + GetParam().page + " in file " + output),
              1u)
        << reader.context();
}

INSTANTIATE_TEST_SUITE_P(Pages, ReaderSaveThumbnail,
                         ::testing::Values(ThumbnailRequest{"First", "0", 0}, ThumbnailRequest{"Middle", "1", 1},
                                           ThumbnailRequest{"Last", "2", 2}),
                         [](const ::testing::TestParamInfo<ThumbnailRequest>& info) { return info.param.name; });

struct DocumentSpelling {
    const char* name;
    // Another name for the document, made in the test's folder.
    std::string (*make)(const std::string& directory, const std::string& document);
};

class ReaderSaveThumbnailOverTheDocument : public ReaderHandlers,
                                           public ::testing::WithParamInterface<DocumentSpelling> {};

// A save writes a new file and renames it over its target: over the open
// document it would put a thumbnail where the document was. It is refused,
// and the document stays whole on disk and goes on being read.
TEST_P(ReaderSaveThumbnailOverTheDocument, IsRefusedAndTheDocumentStaysWholeAndReadable)
{
    const std::string document = reader.directory().file("thumbnails.oxlr");
    const std::vector<std::string> stored = ReaderDocuments::writeWithThumbnails(document, 3);
    const std::string bytes = readFile(document);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    const std::string target = GetParam().make(reader.directory().path(), document);

    const CallOutcome outcome = reader.call({"saveThumbnail", "1", "0", target});

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(errorsContaining(":saveThumbnail Refusing to save thumbnail 0 of page 1 over the open document "
                               + target),
              1u)
        << reader.context();
    EXPECT_TRUE(readFile(document) == bytes) << "the document changed on disk";
    for (const char* page : {"2", "1", "0"})
        ASSERT_TRUE(reader.call({"setPageIndex", page}).result) << reader.context();
    const std::string elsewhere = reader.directory().file("thumbnail.jpg");
    ASSERT_TRUE(reader.call({"saveThumbnail", "2", "0", elsewhere}).result) << reader.context();
    EXPECT_TRUE(readFile(elsewhere) == stored[2]);
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit) << "\n" << reader.context();
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, ReaderSaveThumbnailOverTheDocument,
    ::testing::Values(DocumentSpelling{"SamePath",
                                       [](const std::string&, const std::string& document) { return document; }},
                      DocumentSpelling{"Relative",
                                       [](const std::string&, const std::string& document) {
                                           // The reader's working folder is the test's.
                                           return std::filesystem::relative(document, std::filesystem::current_path())
                                               .string();
                                       }},
                      DocumentSpelling{"SymbolicLink",
                                       [](const std::string& directory, const std::string& document) {
                                           const std::string link = directory + "/link.jpg";
                                           std::filesystem::create_symlink(document, link);
                                           return link;
                                       }},
                      DocumentSpelling{"HardLink",
                                       [](const std::string& directory, const std::string& document) {
                                           const std::string link = directory + "/hard.jpg";
                                           std::filesystem::create_hard_link(document, link);
                                           return link;
                                       }}),
    [](const ::testing::TestParamInfo<DocumentSpelling>& info) { return info.param.name; });

// Opening a named pipe for writing waits for a reader; the save must not.
TEST_F(ReaderHandlers, SaveThumbnailIntoANamedPipeIsRefusedAtOnceAndLeavesThePipe)
{
    const std::string document = reader.directory().file("thumbnails.oxlr");
    ReaderDocuments::writeWithThumbnails(document, 2);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    const std::string pipe = reader.directory().file("thumbnail.jpg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    const CallOutcome outcome = reader.call({"saveThumbnail", "0", "0", pipe});

    ASSERT_TRUE(outcome.answered) << "the call never returned\n" << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(errorsContaining(":saveThumbnail Failed saving image thumbnail 0 of page 0"), 1u) << reader.context();
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(reader.call({"getPageSize", "0"}).result) << reader.context();
}

struct ThumbnailRefusal {
    const char* name;
    std::vector<std::string> parameters; // "<dir>" stands for the test's directory
    const char* error;
};

class ReaderSaveThumbnailRefused : public ReaderHandlers, public ::testing::WithParamInterface<ThumbnailRefusal> {};

TEST_P(ReaderSaveThumbnailRefused, AnswersFalseWithTheReasonAndWritesNothing)
{
    const std::string document = reader.directory().file("thumbnails.oxlr");
    ReaderDocuments::writeWithThumbnails(document, 2);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    std::vector<std::string> call = {"saveThumbnail"};
    for (const std::string& parameter : GetParam().parameters) {
        const size_t at = parameter.find("<dir>");
        call.push_back(at == std::string::npos ? parameter
                                               : parameter.substr(0, at) + reader.directory().path()
                                                     + parameter.substr(at + 5));
    }

    const CallOutcome outcome = reader.call(call);

    ASSERT_TRUE(outcome.answered) << reader.context();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(errorsContaining(std::string(":saveThumbnail ") + GetParam().error), 1u) << reader.context();
    EXPECT_EQ(reader.log().countContaining("Succesfully saved thumbnail"), 0u);
    EXPECT_FALSE(fileExists(reader.directory().file("out.jpg")));
    EXPECT_FALSE(fileExists(reader.directory().file("missing")));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ReaderSaveThumbnailRefused,
    ::testing::Values(
        ThumbnailRefusal{"ThumbnailIndexEqualToTheCount", {"0", "1", "<dir>/out.jpg"},
                         "Failed retrieving thumbnail 1 of page 0"},
        ThumbnailRefusal{"NegativeThumbnailIndex", {"1", "-1", "<dir>/out.jpg"},
                         "Failed retrieving thumbnail -1 of page 1"},
        ThumbnailRefusal{"MissingDirectory", {"0", "0", "<dir>/missing/out.jpg"},
                         "Failed saving image thumbnail 0 of page 0"},
        ThumbnailRefusal{"UnreadablePageIndex", {"page", "0", "<dir>/out.jpg"},
                         "Invalid page index (page) while saving thumbnail"},
        ThumbnailRefusal{"UnreadableThumbnailIndex", {"0", "first", "<dir>/out.jpg"},
                         "Invalid thumbnail index (first) while saving thumbnail"},
        ThumbnailRefusal{"TwoParameters", {"0", "0"}, "Invalid number of parameters while saving thumbnail"}),
    [](const ::testing::TestParamInfo<ThumbnailRefusal>& info) { return info.param.name; });

} // namespace
} // namespace oxtest
