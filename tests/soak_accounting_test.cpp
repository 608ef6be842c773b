// How the soak run accounts for each write the program accepted: on the
// device, failed on the line and reported, or missing without a report.
#include "WriteAccounting.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

namespace qvm::soak {
namespace {

// Every write made here has phase "phase" and time "[00:00]"; only the register, the value, the
// SimMark and the program line vary, and the cases below move the last two to place a write after
// some simulator or program output.
AnsweredWrite Write(int reg, std::uint16_t value, SimMark sim = {0, 0}, std::size_t programLine = 0) {
    return {reg, value, {"phase", "[00:00]", sim, programLine}};
}

// One scenario: fates holds the expected fate of each entry of writes, in the same order, and
// simLines has one list of output lines for each simulator instance.
struct Case {
    const char* name;
    std::vector<AnsweredWrite> writes;
    std::vector<std::vector<std::string>> simLines; // per simulator instance
    std::vector<std::string> programLines;
    std::vector<WriteFate> fates;
};

// Test names in CTest carry the case's name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WriteAccountingTest : public ::testing::TestWithParam<Case> {};

// The whole vector is compared, so the number and the order of the fates must match the writes
// exactly.
TEST_P(WriteAccountingTest, GivesEachWriteItsFate) {
    const Case& c = GetParam();
    EXPECT_EQ(AccountWrites(c.writes, c.simLines, c.programLines), c.fates);
}

using enum WriteFate;

// Several cases pin matching rules, not single fates. In "one line and one report count once", two
// equal writes to 2000 share one simulator line and one report: the first takes the line and
// becomes OnDevice, and the second takes the report and becomes FailedAndReported. So each line
// and each report may serve at most one write.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteAccountingTest,
    ::testing::Values(
        Case{"applied", {Write(2000, 65521)}, {{"write fc=6 slave=1 reg=2000 value=65521"}}, {}, {OnDevice}},
        Case{"applied by a later simulator instance",
             {Write(103, 250)},
             {{"read fc=3 slave=1 reg=0 count=1"}, {"write fc=6 slave=1 reg=103 value=250"}},
             {},
             {OnDevice}},
        Case{"silent device, numbered report",
             {Write(2000, 5)},
             {{"write fc=6 slave=1 reg=2000 value=5 fault=silent"}},
             {"Error write 2000 register !!!"},
             {FailedAndReported}},
        Case{"refused with an exception, plain report",
             {Write(101, 3)},
             {{"write fc=6 slave=1 reg=101 value=3 exception=2 fault=exception"}},
             {"Error write register !!!"},
             {FailedAndReported}},
        Case{"dropped unsent after waiting too long, numbered report",
             {Write(2000, 5), Write(103, 9)},
             {{"read fc=4 slave=1 reg=0 count=1 exception=2", "write fc=6 slave=1 reg=103 value=9"}},
             {"Error write 2000 register !!!"},
             {FailedAndReported, OnDevice}},
        Case{"never seen and never reported",
             {Write(3001, 7)},
             {{}},
             {"Error write 2000 register !!!"},
             {MissingWithoutReport}},
        Case{"a report logged before the write was sent is not its report",
             {Write(2000, 5, {0, 0}, 1)},
             {{}},
             {"Error write 2000 register !!!", "Start http://localhost:80 ...."},
             {MissingWithoutReport}},
        Case{"a simulator line before the write was sent is not its write",
             {Write(2000, 5, {0, 1})},
             {{"write fc=6 slave=1 reg=2000 value=5"}},
             {},
             {MissingWithoutReport}},
        Case{"one line and one report count once",
             {Write(2000, 5), Write(2000, 5)},
             {{"write fc=6 slave=1 reg=2000 value=5"}},
             {"Error write 2000 register !!!"},
             {OnDevice, FailedAndReported}},
        Case{"a write lost on the way is not covered by the next one to its register",
             {Write(2000, 5), Write(2000, 6)},
             {{"write fc=6 slave=1 reg=2000 value=6"}},
             {},
             {MissingWithoutReport, OnDevice}},
        Case{"a garbled reply to an applied write takes its own report",
             {Write(2000, 5), Write(103, 9)},
             {{"write fc=6 slave=1 reg=2000 value=5 fault=crc"}},
             {"Error write register !!!"},
             {OnDevice, MissingWithoutReport}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Test names may hold only letters, digits and underscores, so "applied by a later
        // simulator instance" becomes "applied_by_a_later_simulator_instance". Two case names that
        // differ only in punctuation would then clash.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
} // namespace qvm::soak
