// cdsctl metrics against a seeded store: quiet, with an alarm active, stale, and without a store;
// each page as Prometheus' own checker reads it, and as node_exporter serves it from the file
// that metrics --follow keeps current.
#include "cdsctl/tests/CdsctlStoreTest.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/MetricsPage.h"

#include "cdsapi/CdsAccessor.h"
#include "testsupport/WaitFor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cdsctl_test::kRunDeadline;
using cdsctl_test::kTemperature;

const std::string kOverheat = "20/Environment:PowerDistribution.Status.DeviceOverheatByCard";
const std::string kOverheatActive = "powercard_alarm_active{alarm=\"overheat\"}";

// Longer than a wake-up and a write, shorter than the 15 s after which the follower would
// write anyway: a change seen within it was written promptly.
constexpr std::chrono::seconds kPrompt{12};

// The body of GET /metrics from 127.0.0.1:`port` over HTTP/1.0 (the server closes when done);
// empty when nothing answers.
std::string scrape(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string response;
    const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            response.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    const std::size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

// The line of `series` in a page, without its value; empty when it is not there.
std::string valueOf(const std::string& page, const std::string& series) {
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(series + " ", 0) == 0) {
            return line.substr(series.size() + 1);
        }
    }
    return {};
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The writer's temporary files in `folder`: "NAME.tmp." and random letters.
std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : namesIn(folder)) {
        if (std::regex_match(name, std::regex(".*\\.tmp\\.[A-Za-z0-9]{8}"))) {
            found.push_back(name);
        }
    }
    return found;
}

// `text` with each temporary file's random letters as XXXXXXXX.
std::string withoutRandomNames(const std::string& text) {
    return std::regex_replace(text, std::regex("\\.tmp\\.[A-Za-z0-9]{8}"), ".tmp.XXXXXXXX");
}

// The real node_exporter (Debian's prometheus-node-exporter) on a free loopback port, with only
// its textfile collector, reading `folder`.
class NodeExporter {
public:
    explicit NodeExporter(const std::string& folder) {
        const std::string program = POWERCARD_NODE_EXPORTER;
        if (!std::filesystem::exists(program)) {
            ADD_FAILURE() << "node_exporter not found (Debian's prometheus-node-exporter; "
                             "scripts/bootstrap installs it)";
            return;
        }
        // Another process may take the port between the look and the bind: a few tries.
        for (int attempt = 0; attempt < 3 && !mProcess; ++attempt) {
            mPort = testsupport::freeLoopbackPort(SOCK_STREAM);
            mProcess = std::make_unique<testsupport::Process>(
                program,
                std::vector<std::string>{"--web.listen-address=127.0.0.1:" + std::to_string(mPort),
                                         "--collector.disable-defaults", "--collector.textfile",
                                         "--collector.textfile.directory=" + folder});
            const bool up =
                testsupport::waitFor([&] { return !mProcess->running() || !scrape(mPort).empty(); },
                                     std::chrono::seconds(30));
            if (!up || !mProcess->running()) {
                mProcess.reset();
            }
        }
        if (!mProcess) {
            ADD_FAILURE() << "node_exporter did not answer on the loopback";
        }
    }
    bool started() const { return mProcess != nullptr; }
    std::string metrics() const { return scrape(mPort); }

private:
    int mPort = 0;
    std::unique_ptr<testsupport::Process> mProcess;
};

class MetricsProcessTest : public cdsctl_test::CdsctlStoreTest {
protected:
    // The store as cardalarmd keeps it: the overheat status channel made with its handling on,
    // the temperature measured, cardalarmd's sign of life fresh; one started test.
    void SetUp() override {
        seedExamples();
        ASSERT_EQ(cdsctl({"set", kOverheat, "false", "--kind", "bool", "--create"}).status, 0);
        ASSERT_EQ(cdsctl({"set", kTemperature, "44.5"}).status, 0);
        cdsapi::StoreAdmin admin(mStore.path());
        cdsapi::CdsAccessor accessor("MetricsProcessTest", true, mStore.path());
        for (const auto& channel : admin.channels()) {
            if (channel.name == "PowerDistribution.Status.DeviceOverheatByCard") {
                accessor.inBand().setChannelAlarmEnabled(channel.id, true);
            }
        }
        cdsapi::AuditRecord record;
        record.time = 1799990000;
        record.text = "Start Battery Test: test-type=TestUntilLow; duration=0";
        record.source = "kiv-schedule";
        admin.appendAudit(record);
        beatAt(std::time(nullptr));
    }

    // cardalarmd's sign of life, as if its last beat was at `time`.
    void beatAt(std::time_t time) {
        const std::string alive = mStore.runtimeDir() + "/cardalarmd.alive";
        std::ofstream(alive).close();
        const timespec times[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, alive.c_str(), times, 0), 0);
    }

    std::string metrics() {
        const auto result = cdsctl({"metrics"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result.out;
    }

    // Prometheus' checker of the text format, with its lint of names and help.
    static void expectPromtoolAccepts(const std::string& page) {
        const std::string promtool = POWERCARD_PROMTOOL;
        ASSERT_TRUE(std::filesystem::exists(promtool))
            << "promtool not found (Debian's prometheus package; scripts/bootstrap installs it)";
        const auto check = testsupport::run(promtool, {"check", "metrics"}, page);
        EXPECT_EQ(check.status, 0) << check.out << check.err << "\nof\n" << page;
        EXPECT_EQ(check.out + check.err, "") << page;
    }

    // The sample of `series` on `page` is `value`.
    static void expectSample(const std::string& page, const std::string& series, double value) {
        const auto samples = metrics_test::checkedSamples(page);
        const auto it = samples.find(series);
        ASSERT_NE(it, samples.end()) << series << "\nin\n" << page;
        EXPECT_EQ(it->second, value) << series;
    }
};

TEST_F(MetricsProcessTest, EveryStateOfTheCardPassesPromtool) {
    const std::string quiet = metrics();
    expectPromtoolAccepts(quiet);
    expectSample(quiet, "powercard_up", 1);
    expectSample(quiet, "powercard_alarm_active{alarm=\"overheat\"}", 0);
    expectSample(quiet, "powercard_alarm_states_fresh", 1);
    expectSample(quiet, "powercard_temperature_celsius", 44.5);
    expectSample(quiet, "powercard_battery_installation_timestamp_seconds", 1704067200);
    expectSample(quiet, "powercard_battery_test_last_start_timestamp_seconds", 1799990000);
    expectSample(quiet, "powercard_battery_test_last_type{type=\"until-low\"}", 1);
    expectSample(quiet, "powercard_battery_test_next_start_timestamp_seconds", 1893981600);

    // Raised: one more event in the store's log, whose number the counter is.
    ASSERT_EQ(cdsctl({"set", kTemperature, "50"}).status, 0);
    ASSERT_EQ(cdsctl({"set", kOverheat, "true"}).status, 0);
    const auto events = cdsapi::StoreAdmin(mStore.path()).alarmEvents();
    ASSERT_FALSE(events.empty());
    const std::string active = metrics();
    expectPromtoolAccepts(active);
    expectSample(active, "powercard_alarm_active{alarm=\"overheat\"}", 1);
    expectSample(active, "powercard_temperature_celsius", 50);
    expectSample(active, "powercard_alarm_events_total", static_cast<double>(events.back().seq));

    // No sign of life for two minutes: the states stay, said to be stale.
    const std::time_t last = std::time(nullptr) - 120;
    beatAt(last);
    const std::string stale = metrics();
    expectPromtoolAccepts(stale);
    expectSample(stale, "powercard_alarm_states_fresh", 0);
    expectSample(stale, "powercard_alarm_states_last_beat_timestamp_seconds",
                 static_cast<double>(last));
    expectSample(stale, "powercard_alarm_active{alarm=\"overheat\"}", 1);
}

// The follower's file as a fleet reads it: node_exporter serves the card's series, and an alarm
// raised then cleared shows there promptly, not at the next refresh of the measures.
TEST_F(MetricsProcessTest, NodeExporterServesTheFileTheFollowerKeepsCurrent) {
    const std::string folder = mStore.file("textfile");
    std::filesystem::create_directory(folder);
    const NodeExporter exporter(folder);
    ASSERT_TRUE(exporter.started());
    testsupport::Process follower(CDSCTL_PATH, {"--store", mStore.path(), "metrics", "--write",
                                                folder + "/powercard.prom", "--follow"});

    std::string page;
    // node_exporter writes numbers its own way (1.8e+09): compared as numbers.
    const auto serves = [&](const std::string& series, double value) {
        return testsupport::waitFor(
            [&] {
                page = exporter.metrics();
                const std::string text = valueOf(page, series);
                return !text.empty() && std::strtod(text.c_str(), nullptr) == value;
            },
            kPrompt);
    };
    ASSERT_TRUE(serves(kOverheatActive, 0)) << page << follower.err();
    EXPECT_EQ(valueOf(page, "powercard_up"), "1");
    EXPECT_EQ(valueOf(page, "powercard_alarm_states_fresh"), "1");
    EXPECT_EQ(valueOf(page, "node_textfile_scrape_error"), "0");
    EXPECT_NE(valueOf(page, "node_textfile_mtime_seconds{file=\"" + folder + "/powercard.prom\"}"),
              "")
        << page;

    ASSERT_EQ(cdsctl({"set", kOverheat, "true"}).status, 0);
    EXPECT_TRUE(serves(kOverheatActive, 1)) << page;
    ASSERT_EQ(cdsctl({"set", kOverheat, "false"}).status, 0);
    EXPECT_TRUE(serves(kOverheatActive, 0)) << page;

    // A battery test started: batterytestd's audit record, which the follower reads once.
    cdsapi::AuditRecord record;
    record.time = 1800000000;
    record.text = "Start Battery Test: test-type=QuickTest; duration=0";
    record.source = "kiv-schedule";
    cdsapi::StoreAdmin(mStore.path()).appendAudit(record);
    EXPECT_TRUE(serves("powercard_battery_test_last_start_timestamp_seconds", 1800000000)) << page;
    EXPECT_EQ(valueOf(page, "powercard_battery_test_last_type{type=\"quick\"}"), "1");

    follower.signal(SIGTERM);
    EXPECT_EQ(follower.wait(kRunDeadline), 0);
    EXPECT_EQ(follower.err(),
              "cdsctl: keeping " + folder + "/powercard.prom current from " + mStore.path() + "\n");
    EXPECT_EQ(temporaryFilesIn(folder), std::vector<std::string>{});
}

// Every wake-up of every thread of process `pid` so far (their voluntary context switches).
long wakeups(pid_t pid) {
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
        }
    }
    return total;
}

// A live device writes its measures all the time: the follower, and the store's notification
// thread in it, sleep through them until the measures are due, though what must show at once
// still wakes it. Each measure is a commit of its own that this process has seen arrive.
TEST_F(MetricsProcessTest, TheFollowerSleepsThroughMeasuresUntilTheyAreDue) {
    const std::string file = mStore.file("powercard.prom");
    testsupport::Process follower(
        CDSCTL_PATH, {"--store", mStore.path(), "metrics", "--write", file, "--follow"});
    const auto fileSays = [&](const std::string& series, const std::string& value) {
        return testsupport::waitFor(
            [&] {
                std::ifstream in(file);
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                return valueOf(text, series) == value;
            },
            kPrompt);
    };
    ASSERT_TRUE(fileSays(kOverheatActive, "0")) << follower.err();

    cdsapi::StoreAdmin watcher(mStore.path());
    std::mutex mutex;
    long seen = 0;
    watcher.watch(
        [&] {
            const std::lock_guard<std::mutex> lock(mutex);
            ++seen;
        },
        {cdsapi::StoreTopic::Channels});
    cdsapi::CdsAccessor device("MetricsProcessTest", true, mStore.path());
    const cdsapi::ChannelId temperature = device.inBand().getChannelId(
        device.inBand().getDeviceId(20, "Environment"), "PowerDistribution.Measure.Temperature");
    const long before = wakeups(follower.pid());
    constexpr int kMeasures = 30;
    for (int i = 0; i < kMeasures; ++i) {
        long expected = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            expected = seen + 1;
        }
        device.inBand().setChannelCValue(temperature, qz::CValue(30.0F + static_cast<float>(i)));
        ASSERT_TRUE(testsupport::waitFor(
            [&] {
                const std::lock_guard<std::mutex> lock(mutex);
                return seen >= expected;
            },
            kRunDeadline));
    }
    const long during = wakeups(follower.pid()) - before;
    // A 15 s pause on a slow machine would let one measure through, with its page.
    EXPECT_LE(during, 4) << kMeasures << " measures woke the follower " << during << " times";

    ASSERT_EQ(cdsctl({"set", kOverheat, "true"}).status, 0);
    EXPECT_TRUE(fileSays(kOverheatActive, "1")) << follower.err();
    follower.signal(SIGTERM);
    EXPECT_EQ(follower.wait(kRunDeadline), 0);
}

// The watches of process `pid`'s inotify descriptors (its fdinfo lists one line for each).
int inotifyWatches(pid_t pid) {
    int watches = 0;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fdinfo";
    for (const auto& fd : std::filesystem::directory_iterator(fds)) {
        std::ifstream info(fd.path());
        for (std::string line; std::getline(info, line);) {
            watches += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        }
    }
    return watches;
}

// The measures reach the page once they are due: one written just after a page, with the next
// page 15 s on (not the minute's rewrite); one written once they are due and unchanged, at once.
// The follower follows the channels only then: one watch more than since the last page.
TEST_F(MetricsProcessTest, AMeasureIsWrittenOnceTheMeasuresAreDue) {
    const std::string file = mStore.file("powercard.prom");
    testsupport::Process follower(
        CDSCTL_PATH, {"--store", mStore.path(), "metrics", "--write", file, "--follow"});
    const auto fileSays = [&](const std::string& value, std::chrono::seconds deadline) {
        return testsupport::waitFor(
            [&] {
                std::ifstream in(file);
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                return valueOf(text, "powercard_temperature_celsius") == value;
            },
            deadline);
    };
    ASSERT_TRUE(fileSays("44.5", kPrompt)) << follower.err();
    ASSERT_EQ(cdsctl({"set", kTemperature, "35"}).status, 0);
    EXPECT_TRUE(fileSays("35", std::chrono::seconds(40))) << follower.err();

    // The channels' watch, dropped with the page, comes back once the measures are due again.
    int fewest = inotifyWatches(follower.pid());
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const int now = inotifyWatches(follower.pid());
            fewest = std::min(fewest, now);
            return now > fewest;
        },
        std::chrono::seconds(40)))
        << "the follower never followed the channels";
    ASSERT_EQ(cdsctl({"set", kTemperature, "33"}).status, 0);
    EXPECT_TRUE(fileSays("33", kPrompt)) << follower.err();
    follower.signal(SIGTERM);
    EXPECT_EQ(follower.wait(kRunDeadline), 0);
}

// A file that cannot be replaced (a folder stands at its name): told once when it starts and once
// when it ends, the temporary file removed every time, the follower still following.
TEST_F(MetricsProcessTest, AFileThatCannotBeWrittenIsToldOnceAndNoTemporaryFileIsLeft) {
    const std::string file = mStore.file("powercard.prom");
    std::filesystem::create_directory(file);

    const auto once = cdsctl({"metrics", "--write", file});
    EXPECT_EQ(once.status, 1);
    EXPECT_EQ(withoutRandomNames(once.err), "cdsctl: cannot rename " + file + ".tmp.XXXXXXXX to " +
                                                file + ": Is a directory; the old " + file +
                                                " is left as it was\n");
    EXPECT_EQ(temporaryFilesIn(mStore.file("")), std::vector<std::string>{});

    testsupport::Process follower(
        CDSCTL_PATH, {"--store", mStore.path(), "metrics", "--write", file, "--follow"});
    ASSERT_TRUE(follower.waitForErr("is left as it was", kRunDeadline)) << follower.err();
    EXPECT_EQ(temporaryFilesIn(mStore.file("")), std::vector<std::string>{});
    // The folder gone, an alarm raised: what must show is written at once.
    std::filesystem::remove(file);
    ASSERT_EQ(cdsctl({"set", kOverheat, "true"}).status, 0);
    ASSERT_TRUE(follower.waitForErr("written again", kPrompt)) << follower.err();
    EXPECT_TRUE(follower.running());
    EXPECT_EQ(withoutRandomNames(follower.err()),
              "cdsctl: keeping " + file + " current from " + mStore.path() +
                  "\ncdsctl: cannot rename " + file + ".tmp.XXXXXXXX to " + file +
                  ": Is a directory; the old " + file +
                  " is left as it was, tried again every 15 s\ncdsctl: " + file +
                  " is written again (after 1 failed writes)\n");
    EXPECT_EQ(temporaryFilesIn(mStore.file("")), std::vector<std::string>{});
    std::ifstream written(file);
    const std::string text((std::istreambuf_iterator<char>(written)),
                           std::istreambuf_iterator<char>());
    expectSample(text, kOverheatActive, 1);
}

// Far longer than a write; a writer still running after it is blocked.
constexpr std::chrono::seconds kWriteDeadline{20};

// Whatever another user planted at the file's name or at the temporary name of earlier versions
// (a FIFO, whose open for writing blocks until a reader comes; a link to a file of theirs): the
// page is written whole and at once, through no link, and nothing of the writer's is left beside
// it.
TEST_F(MetricsProcessTest, WhatIsPlantedBesideTheFileNeitherBlocksNorRedirectsTheWrite) {
    enum class Plant { Fifo, Link };
    struct Case {
        const char* name;
        const char* suffix; // of the planted name after the file's
        Plant plant;
    };
    const Case cases[] = {
        {"a FIFO at FILE.tmp", ".tmp", Plant::Fifo},
        {"a link at FILE.tmp", ".tmp", Plant::Link},
        {"a FIFO at FILE", "", Plant::Fifo},
        {"a link at FILE", "", Plant::Link},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = mStore.file("case" + std::to_string(++number));
        std::filesystem::create_directory(folder);
        const std::string file = folder + "/powercard.prom";
        const std::string victim = folder + "/victim";
        std::ofstream(victim) << "kept\n";
        const std::string planted = file + c.suffix;
        ASSERT_EQ(c.plant == Plant::Fifo ? ::mkfifo(planted.c_str(), 0666)
                                         : ::symlink(victim.c_str(), planted.c_str()),
                  0);
        std::vector<std::string> expected = {"powercard.prom", "victim"};
        if (*c.suffix != '\0') {
            expected.push_back(std::filesystem::path(planted).filename().string());
        }
        std::sort(expected.begin(), expected.end());

        testsupport::Process writer(CDSCTL_PATH,
                                    {"--store", mStore.path(), "metrics", "--write", file});
        EXPECT_EQ(writer.wait(kWriteDeadline), std::optional<int>(0)) << writer.err();
        EXPECT_EQ(writer.err(), "");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        expectSample(fileText(file), "powercard_up", 1);
        EXPECT_EQ((std::filesystem::status(file).permissions() & std::filesystem::perms::all),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        EXPECT_EQ(fileText(victim), "kept\n");
        EXPECT_EQ(namesIn(folder), expected);
    }
}

// The follower with a FIFO at FILE.tmp: it keeps the file current and ends at SIGTERM.
TEST_F(MetricsProcessTest, TheFollowerWithAFifoBesideTheFileWritesAndStopsAtSigterm) {
    const std::string file = mStore.file("powercard.prom");
    ASSERT_EQ(::mkfifo((file + ".tmp").c_str(), 0666), 0);
    testsupport::Process follower(
        CDSCTL_PATH, {"--store", mStore.path(), "metrics", "--write", file, "--follow"});
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return fileText(file).find("powercard_up 1") != std::string::npos; }, kWriteDeadline))
        << follower.err();
    ASSERT_EQ(cdsctl({"set", kOverheat, "true"}).status, 0);
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return valueOf(fileText(file), kOverheatActive) == "1"; }, kPrompt));
    follower.signal(SIGTERM);
    EXPECT_EQ(follower.wait(kWriteDeadline), std::optional<int>(0));
    EXPECT_EQ(follower.err(), "cdsctl: keeping " + file + " current from " + mStore.path() + "\n");
}

// Without a store the page still comes, saying only that the store was not read; the reason goes
// to standard error, and no store is made.
TEST_F(MetricsProcessTest, AStoreThatCannotBeReadGivesUpZero) {
    const std::string path = mStore.file("none.db");
    const auto result = testsupport::run(CDSCTL_PATH, {"--store", path, "metrics"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "cdsctl: no data store at " + path + " (cdsctl seed creates one)\n");
    EXPECT_EQ(metrics_test::checkedSamples(result.out),
              (std::map<std::string, double>{{"powercard_up", 0}}))
        << result.out;
    EXPECT_FALSE(std::filesystem::exists(path));
    expectPromtoolAccepts(result.out);

    // Following: the file says so too, and the exit status asks the service manager to start
    // the follower again.
    const std::string file = mStore.file("powercard.prom");
    const auto follow =
        testsupport::run(CDSCTL_PATH, {"--store", path, "metrics", "--write", file, "--follow"});
    EXPECT_EQ(follow.status, 1);
    EXPECT_EQ(follow.err, result.err);
    std::ifstream written(file);
    const std::string text((std::istreambuf_iterator<char>(written)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text, result.out);
}

} // namespace
