// The real reader program, headless (SDL's dummy driver) on a 768 x 1024
// surface, from the "open" call to the last texture upload of the page it
// shows, and the longest frame meanwhile. The program runs as a child process
// with a timeline preloaded (FrameTimeline.cpp), so that a reader built from
// any other commit is measured in exactly the same way: name its program in
// OX_BASELINE_READER and each round runs both, one after the other in
// alternating order, so that both see the same load on the machine.
//
//   OX_BASELINE_READER=/path/to/other/build/PagoraReader ./reader_open_benchmark
//
// Counters, medians over the rounds:
// - open_to_last_upload_ms: from writing "open" to the last texture upload,
//   once no upload has come for a second;
// - longest_frame_ms: the longest frame (its colour buffer cleared to its
//   buffers swapped) from "open" to the last upload;
// - longest_later_frame_ms: the same with the time of the process's first
//   upload taken out of its frame: that upload also pays Mesa's one-time
//   compilation of its mipmap shaders, whatever the reader does;
// - uploads, frames: textures uploaded and frames drawn meanwhile;
// - with a baseline, the same with the prefix baseline_, and
//   same_uploads_ratio: per round, the time to the n-th upload of this reader
//   over the baseline's, n the fewer uploads of the two (a reader that shows
//   more tiles of a page is compared on as many textures as the other
//   uploaded), then the median of those ratios; last_upload_ratio likewise
//   with each reader's own last upload.
#include "ReaderProcess.h"
#include "TemporaryDirectory.h"

#include "tools/oxlr-fixture/SampleDocument.h"
#include "tools/oxlr-fixture/ScanDocument.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kScreenSize = "768x1024";
const std::chrono::milliseconds kSettled(1000);
const std::chrono::seconds kGiveUp(30);
const int kReadyTimeoutMs = 20000;

double milliseconds(int64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

int64_t nanosecondsOf(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// --- the documents, written once

enum Document { kSample = 0, kA4Scan = 1 };

const std::string& documentPath(Document document)
{
    static oxtest::TemporaryDirectory directory;
    static std::string paths[2];
    std::string& path = paths[document];
    if (path.empty()) {
        std::string bytes;
        if (document == kSample) {
            path = directory.file("sample.oxlr");
            bytes = oxlr::fixture::SampleDocument::make(oxlr::fixture::SampleDocument::Options()).build();
        } else {
            oxlr::fixture::ScanDocument::Options options;
            options.width = 2480;
            options.height = 3508;
            path = directory.file("a4.oxlr");
            bytes = oxlr::fixture::ScanDocument::make(options).build();
        }
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
}

// --- one run of one reader

struct Timeline {
    // Nanoseconds of the monotonic clock, as the preloaded timeline writes them.
    std::vector<int64_t> uploads;
    std::vector<std::pair<int64_t, int64_t> > frames;
    int64_t firstUploadStart = -1;
};

Timeline readTimeline(const std::string& path)
{
    Timeline timeline;
    std::ifstream in(path);
    std::string event;
    int64_t at = 0;
    int64_t frameStart = -1;
    while (in >> event >> at) {
        if (event == "upload-start") {
            if (timeline.firstUploadStart < 0)
                timeline.firstUploadStart = at;
        } else if (event == "upload") {
            timeline.uploads.push_back(at);
        } else if (event == "frame-start") {
            frameStart = at;
        } else if (event == "frame-end" && frameStart >= 0) {
            timeline.frames.emplace_back(frameStart, at);
            frameStart = -1;
        }
    }
    return timeline;
}

size_t uploadsSoFar(const std::string& path)
{
    return readTimeline(path).uploads.size();
}

struct Run {
    bool ok = false;
    std::string error;
    int64_t open = 0;
    Timeline timeline;

    double toUpload(size_t count) const
    {
        return count == 0 || count > timeline.uploads.size() ? 0 : milliseconds(timeline.uploads[count - 1] - open);
    }
    double toLastUpload() const { return toUpload(timeline.uploads.size()); }

    // Frames that began before the last upload; when asked, the first
    // upload's own time is taken out of the frame that held it.
    double longestFrame(bool withoutFirstUpload) const
    {
        double longest = 0;
        for (const std::pair<int64_t, int64_t>& frame : timeline.frames) {
            if (frame.first < open || frame.first > timeline.uploads.back())
                continue;
            int64_t length = frame.second - frame.first;
            const int64_t firstEnd = timeline.uploads.front();
            if (withoutFirstUpload && frame.first <= timeline.firstUploadStart && firstEnd <= frame.second)
                length -= firstEnd - timeline.firstUploadStart;
            longest = std::max(longest, milliseconds(length));
        }
        return longest;
    }

    int framesWhileUploading() const
    {
        int count = 0;
        for (const std::pair<int64_t, int64_t>& frame : timeline.frames)
            count += frame.first >= open && frame.first <= timeline.uploads.back() ? 1 : 0;
        return count;
    }
};

Run runReader(const std::string& program, const std::string& document)
{
    Run run;
    oxtest::TemporaryDirectory directory;
    const std::string timeline = directory.file("timeline");
    oxtest::ReaderProcess reader(program, {"SDL_VIDEODRIVER=dummy", "DISPLAY=", std::string("PAGORA_SCREEN_SIZE=") + kScreenSize,
                                           std::string("LD_PRELOAD=") + OX_FRAME_TIMELINE_LIBRARY,
                                           "OX_FRAME_TIMELINE=" + timeline});
    if (!reader.waitForLineStartingWith("ready", kReadyTimeoutMs)) {
        run.error = "the reader did not start: " + program;
        return run;
    }
    run.open = nanosecondsOf(Clock::now());
    if (!reader.send({"open", document}) || !reader.send({"resume"})) {
        run.error = "the reader did not take the calls";
        return run;
    }
    const Clock::time_point giveUp = Clock::now() + kGiveUp;
    size_t seen = 0;
    Clock::time_point unchangedSince = Clock::now();
    while (Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const size_t uploads = uploadsSoFar(timeline);
        if (uploads != seen) {
            seen = uploads;
            unchangedSince = Clock::now();
        } else if (uploads > 0 && Clock::now() - unchangedSince >= kSettled) {
            break;
        }
    }
    reader.signal(SIGTERM);
    reader.waitForExit(kReadyTimeoutMs);
    run.timeline = readTimeline(timeline);
    if (run.timeline.uploads.empty()) {
        run.error = "no texture was uploaded";
        return run;
    }
    run.ok = true;
    return run;
}

// --- the benchmark

struct Figures {
    std::vector<double> lastUpload;
    std::vector<double> longestFrame;
    std::vector<double> longestLaterFrame;
    std::vector<double> uploads;
    std::vector<double> frames;

    void add(const Run& run)
    {
        lastUpload.push_back(run.toLastUpload());
        longestFrame.push_back(run.longestFrame(false));
        longestLaterFrame.push_back(run.longestFrame(true));
        uploads.push_back(static_cast<double>(run.timeline.uploads.size()));
        frames.push_back(run.framesWhileUploading());
    }

    void report(benchmark::State& state, const std::string& prefix) const
    {
        state.counters[prefix + "open_to_last_upload_ms"] = median(lastUpload);
        state.counters[prefix + "longest_frame_ms"] = median(longestFrame);
        state.counters[prefix + "longest_later_frame_ms"] = median(longestLaterFrame);
        state.counters[prefix + "uploads"] = median(uploads);
        state.counters[prefix + "frames"] = median(frames);
    }
};

void BM_ReaderOpenToLastUpload(benchmark::State& state)
{
    const std::string& document = documentPath(static_cast<Document>(state.range(0)));
    const char* baselineProgram = getenv("OX_BASELINE_READER");
    const bool withBaseline = baselineProgram != nullptr && *baselineProgram != '\0';
    Figures current;
    Figures baseline;
    std::vector<double> sameUploadsRatios;
    std::vector<double> lastUploadRatios;
    bool baselineFirst = false;
    for (auto _ : state) {
        std::optional<Run> other;
        if (withBaseline && baselineFirst)
            other = runReader(baselineProgram, document);
        const Run run = runReader(OX_READER_PROGRAM, document);
        if (withBaseline && !baselineFirst)
            other = runReader(baselineProgram, document);
        baselineFirst = !baselineFirst;
        if (!run.ok || (other && !other->ok)) {
            state.SkipWithError((run.ok ? other->error : run.error).c_str());
            return;
        }
        state.SetIterationTime(run.toLastUpload() / 1000);
        current.add(run);
        if (other) {
            baseline.add(*other);
            const size_t same = std::min(run.timeline.uploads.size(), other->timeline.uploads.size());
            sameUploadsRatios.push_back(run.toUpload(same) / other->toUpload(same));
            lastUploadRatios.push_back(run.toLastUpload() / other->toLastUpload());
        }
    }
    current.report(state, "");
    if (withBaseline) {
        baseline.report(state, "baseline_");
        state.counters["same_uploads_ratio"] = median(sameUploadsRatios);
        state.counters["last_upload_ratio"] = median(lastUploadRatios);
    }
}

} // namespace

BENCHMARK(BM_ReaderOpenToLastUpload)
    ->ArgName("document")
    ->Arg(kSample)
    ->Arg(kA4Scan)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
