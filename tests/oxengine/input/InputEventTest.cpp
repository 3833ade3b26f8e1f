/*
 * Tests two InputEvent lookups. pointerIndexForPointerId gives the index of the first pointer with
 * a given id, or -1 with an error record. actingPointer gives the pointer at actionIndex, or null
 * with a record when that index is outside the pointer list. The parameterised cases cover match,
 * absence, duplicates, no pointers and a negative id.
 */
#include "oxengine/input/InputEvent.h"

#include "SyslogRecorder.h"
#include "TouchScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::input::InputEvent;
using oxtest::SyslogRecorder;
using oxtest::pointer;

namespace {

class InputEventTest : public ::testing::Test {
protected:
    // Clears the shared recorder so each test sees only its own records.
    void SetUp() override { SyslogRecorder::clear(); }
};

struct LookupCase {
    const char* name;
    std::vector<int32_t> ids;
    int32_t wanted;
    // -1 for an id that no pointer carries.
    int expectedIndex;
};

class PointerLookupTest : public InputEventTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(PointerLookupTest, FindsTheFirstPointerWithTheIdOrLogsItsAbsence)
{
    const LookupCase& c = GetParam();
    InputEvent event;
    for (size_t i = 0; i < c.ids.size(); ++i)
        event.pointers.push_back(pointer(static_cast<float>(i), 0.0f, c.ids[i]));

    EXPECT_EQ(event.pointerIndexForPointerId(c.wanted), c.expectedIndex);

    const std::string error = "Error:oxengine/input/InputEvent.cpp:";
    const std::string absence = "pointerIndexForPointerId Unable to find pointer id " + std::to_string(c.wanted)
        + " in event pointers.";
    if (c.expectedIndex < 0) {
        ASSERT_EQ(SyslogRecorder::messages().size(), 1u);
        // rfind from position 0 checks that the record starts with the error prefix.
        EXPECT_EQ(SyslogRecorder::messages()[0].rfind(error, 0), 0u);
        EXPECT_TRUE(SyslogRecorder::contains(absence));
    } else {
        EXPECT_TRUE(SyslogRecorder::messages().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointerLookupTest,
    ::testing::Values(LookupCase{"second", {7, 3}, 3, 1}, LookupCase{"first", {7, 3}, 7, 0},
                      LookupCase{"absent", {7, 3}, 5, -1}, LookupCase{"duplicateTakesLowerIndex", {4, 4}, 4, 0},
                      LookupCase{"noPointers", {}, 0, -1}, LookupCase{"negativeId", {-1, 2}, -1, 0}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST_F(InputEventTest, ActingPointerIsThePointerAtTheActionIndex)
{
    // actionIndex 1 selects the second pointer: id 9 at (3, 4).
    InputEvent event = oxtest::multiTouchEvent(InputEvent::ACTION_UP, 1, {pointer(1, 2, 7), pointer(3, 4, 9)});

    const InputEvent::Pointer* acting = event.actingPointer();

    ASSERT_NE(acting, nullptr);
    EXPECT_EQ(acting->id, 9);
    EXPECT_FLOAT_EQ(acting->x, 3.0f);
    EXPECT_TRUE(SyslogRecorder::messages().empty());
}

TEST_F(InputEventTest, ActionIndexOutsideThePointersGivesNoActingPointer)
{
    struct Case {
        int32_t actionIndex;
        size_t pointerCount;
    };
    // Covers an index equal to the pointer count, a negative index, and an empty event.
    for (const Case& c : {Case{1, 1}, Case{-1, 1}, Case{0, 0}}) {
        // Cleared on each loop pass so that contains cannot match a record left by an earlier
        // case.
        SyslogRecorder::clear();
        InputEvent event;
        event.actionIndex = c.actionIndex;
        event.pointers.assign(c.pointerCount, pointer(0, 0, 0));

        EXPECT_EQ(event.actingPointer(), nullptr) << c.actionIndex << "/" << c.pointerCount;
        EXPECT_TRUE(SyslogRecorder::contains("Invalid action index " + std::to_string(c.actionIndex) + " for "
                                             + std::to_string(c.pointerCount) + " event pointers."));
    }
}

} // namespace
