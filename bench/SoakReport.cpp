/*
 * Turns a finished soak's SoakResult into a printed report. The figures come first: size samples,
 * web answers by request kind, write fates by phase, and the link statistics line. Then each check
 * prints on one line marked ok or FAIL, followed by an overall verdict. Each check pairs its text
 * with its pass flag, and the verdict passes only when every check does.
 */
#include "SoakReport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>

namespace qvm::soak {
namespace {

// The largest change, up or down, between the first and last sample that still counts as flat.
constexpr double kFlatPercent = 5.0;
// Caps the list of unreported writes so that a bad run does not flood the output.
constexpr std::size_t kMissingListed = 50;

struct Check {
    std::string text;
    bool ok;
};

// A start of zero gives 0 %, so a count that begins at zero always passes the flat check.
double PercentChange(double from, double to) { return from == 0 ? 0 : 100.0 * (to - from) / from; }

std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f %%", value);
    return text;
}

void PrintSamples(const SoakResult& r) {
    if (r.samples.empty())
        return;
    // max_element returns the first of equal maxima, so ties go to the earliest sample.
    const auto peak = std::max_element(r.samples.begin(), r.samples.end(),
                                       [](const auto& a, const auto& b) { return a.figures.rssKb < b.figures.rssKb; });
    const auto most = std::max_element(r.samples.begin(), r.samples.end(), [](const auto& a, const auto& b) {
        return a.figures.descriptors < b.figures.descriptors;
    });
    // One sample can appear under several captions, for example when the last is also the largest.
    const std::array<std::pair<const char*, const LabelledSample*>, 4> shown{{
        {"first", &r.samples.front()},
        {"highest RSS", &*peak},
        {"most descriptors", &*most},
        {"last", &r.samples.back()},
    }};
    std::printf("%zu samples of the program's size\n", r.samples.size());
    for (const auto& [caption, s] : shown)
        std::printf("  %-17s (%-10s) RSS %8ld kB  descriptors %4zu\n", caption, s->label.c_str(), s->figures.rssKb,
                    s->figures.descriptors);
}

void PrintOutcomes(const SoakResult& r) {
    std::printf("%-30s", "web answers");
    for (std::size_t o = 0; o < kOutcomes; ++o)
        std::printf("%10s", std::string(OutcomeName(static_cast<Outcome>(o))).c_str());
    std::printf("\n");
    for (std::size_t q = 0; q < kRequests; ++q) {
        std::printf("%-30s", std::string(RequestName(static_cast<Request>(q))).c_str());
        for (const long count : r.outcomes[q])
            std::printf("%10ld", count);
        std::printf("\n");
    }
    if (!r.firstFailure.empty())
        std::printf("first failed request: %s\n", r.firstFailure.c_str());
}

// Counts of each fate, by the phase the write was sent in.
void PrintWritesByPhase(const SoakResult& r) {
    std::map<std::string, std::array<long, kWriteFates>> byPhase;
    for (std::size_t i = 0; i < r.writes.size(); ++i)
        ++byPhase[r.writes[i].mark.phase][static_cast<std::size_t>(r.fates[i])];
    std::printf("%-30s%12s%12s%12s%12s\n", "writes answered 200, by phase", "on device", "reported", "missing",
                "garbled");
    for (const auto& [phase, counts] : byPhase)
        std::printf("%-30s%12ld%12ld%12ld%12ld\n", phase.c_str(), counts[0], counts[1], counts[2], counts[3]);
    std::size_t listed = 0;
    for (std::size_t i = 0; i < r.writes.size() && listed < kMissingListed; ++i) {
        // Only fates that Unreported accepts are listed, the first kMissingListed of them in
        // sending order.
        if (!Unreported(r.fates[i]))
            continue;
        const AnsweredWrite& w = r.writes[i];
        std::printf("%s: reg=%d value=%u sent %s in phase %s\n", std::string(FateName(r.fates[i])).c_str(), w.reg,
                    w.value, w.mark.stamp.c_str(), w.mark.phase.c_str());
        ++listed;
    }
}

Check ProgramCheck(const SoakResult& r) {
    // An empty exitCode means the program did not end within the close wait after SIGTERM.
    const std::string exit = r.exitCode ? "exit code " + std::to_string(*r.exitCode) : "no exit within 20 s";
    return {std::string(r.ranToEnd ? "ran to the end" : "ENDED EARLY") + ", " + exit + " after SIGTERM, " +
                (r.sanitizerReport ? "a sanitizer report in its output" : "no sanitizer report"),
            r.ranToEnd && r.exitCode == 0 && !r.sanitizerReport};
}

std::vector<Check> FlatChecks(const SoakResult& r) {
    // Fewer than two samples fail outright; the first sample comes only after warm-up, so a run
    // that ends early may have none.
    if (r.samples.size() < 2)
        return {{"fewer than two samples of RSS and descriptors", false}};
    const ProcessSample& first = r.samples.front().figures;
    const ProcessSample& last = r.samples.back().figures;
    // For example, 20000 kB growing to 20800 kB is +4.0 % and passes, while 21200 kB is +6.0 % and
    // fails.
    const double rss = PercentChange(static_cast<double>(first.rssKb), static_cast<double>(last.rssKb));
    const double fds = PercentChange(static_cast<double>(first.descriptors), static_cast<double>(last.descriptors));
    return {
        {"RSS after warm-up " + std::to_string(first.rssKb) + " kB, at the end " + std::to_string(last.rssKb) +
             " kB (" + Percent(rss) + ")",
         std::abs(rss) <= kFlatPercent},
        {"descriptors after warm-up " + std::to_string(first.descriptors) + ", at the end " +
             std::to_string(last.descriptors) + " (" + Percent(fds) + ")",
         std::abs(fds) <= kFlatPercent},
    };
}

Check WebCheck(const SoakResult& r) {
    long unexpected = 0;
    for (const auto& counts : r.outcomes) {
        // Only server errors, other statuses and failed requests count; every other outcome is
        // taken as expected under the faults.
        unexpected += counts[static_cast<std::size_t>(Outcome::ServerError)] +
                      counts[static_cast<std::size_t>(Outcome::Other)] +
                      counts[static_cast<std::size_t>(Outcome::Failed)];
    }
    return {"web requests answered 500 or another unexpected status, or failed: " + std::to_string(unexpected),
            unexpected == 0};
}

Check WritesCheck(const SoakResult& r) {
    const auto count = [&](WriteFate fate) { return std::count(r.fates.begin(), r.fates.end(), fate); };
    const long missing = count(WriteFate::MissingWithoutReport);
    const long garbled = count(WriteFate::GarbledWithoutReport);
    // Writes that failed on the line but were reported still pass; only missing or garbled writes
    // without a report fail.
    return {"writes answered 200: " + std::to_string(r.writes.size()) + "; on the device " +
                std::to_string(count(WriteFate::OnDevice)) + ", failed on the line and reported " +
                std::to_string(count(WriteFate::FailedAndReported)) + ", missing without a report " +
                std::to_string(missing) + ", applied with a garbled reply and no report " + std::to_string(garbled) +
                " (settled " + std::to_string(r.settle.count()) + " s)",
            missing == 0 && garbled == 0};
}

} // namespace

bool ReportSoak(const SoakResult& r) {
    std::printf("\n== soak of %ld min: %zu phases ==\n", static_cast<long>(r.run.count()), r.phases);
    PrintSamples(r);
    PrintOutcomes(r);
    PrintWritesByPhase(r);
    std::printf("%s\n", r.linkStatistics.empty() ? "no \"Link statistics\" line" : r.linkStatistics.c_str());

    // The order of the checks sets their print order: program, the flat checks, web, writes,
    // statistics line.
    std::vector<Check> checks{ProgramCheck(r)};
    const auto flat = FlatChecks(r);
    checks.insert(checks.end(), flat.begin(), flat.end());
    checks.push_back(WebCheck(r));
    checks.push_back(WritesCheck(r));
    checks.push_back({"link statistics line printed", !r.linkStatistics.empty()});
    // All checks are built before the verdict, so each one prints even after another has failed.
    const bool pass = std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.ok; });
    for (const Check& c : checks)
        std::printf("%-4s %s\n", c.ok ? "ok" : "FAIL", c.text.c_str());
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass;
}

} // namespace qvm::soak
