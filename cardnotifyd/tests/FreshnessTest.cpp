// When the alarm states' freshness is told to the commands, and when it is looked at again.
#include "cardnotifyd/Freshness.h"

#include <gtest/gtest.h>

namespace cardnotifyd {
namespace {

using orx::common::service::Liveness;

constexpr std::int64_t kNow = 1800000000;

Liveness kept(Liveness::State state, std::optional<std::int64_t> lastBeat = std::nullopt) {
    Liveness liveness;
    liveness.state = state;
    liveness.lastBeat = lastBeat;
    return liveness;
}

TEST(FreshnessTest, StaleIsToldOnceAndFreshOnceAfterIt) {
    // Each row: what the look reads, and what is told after it ("" nothing).
    const struct Step {
        Liveness::State read;
        const char* told;
    } steps[] = {
        {Liveness::Fresh, ""},      // a start with the states kept: nothing to tell
        {Liveness::Unknown, ""},    // nothing to read: nothing told, nothing forgotten
        {Liveness::Stale, "stale"}, //
        {Liveness::Stale, ""},      // still stale: told already
        {Liveness::Unknown, ""},    //
        {Liveness::Stale, ""},      // stale all along
        {Liveness::Fresh, "fresh"}, //
        {Liveness::Fresh, ""},      //
        {Liveness::Stale, "stale"}, // stale again
    };
    FreshnessWatch watch;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto told = watch.update(kept(steps[i].read, kNow));
        EXPECT_EQ(told ? stateKind(*told).name : std::string(), steps[i].told) << "step " << i;
    }
    FreshnessWatch startedStale;
    EXPECT_EQ(startedStale.update(kept(Liveness::Stale, kNow - 60)), State::Stale);
}

TEST(FreshnessTest, TheNextLookIsJustAfterTheLastBeatWouldTurnStale) {
    const struct Case {
        Liveness liveness;
        std::int64_t seconds;
    } cases[] = {
        {kept(Liveness::Fresh, kNow), 16},       // beaten just now
        {kept(Liveness::Fresh, kNow - 10), 6},   // turns stale in 5 s
        {kept(Liveness::Fresh, kNow - 15), 1},   // at the limit
        {kept(Liveness::Fresh, kNow + 300), 15}, // a beat from the future (clock set back)
        {kept(Liveness::Stale, kNow - 100), 5},  // every few seconds while stale
        {kept(Liveness::Unknown), 5},            //
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FreshnessWatch::nextLook(c.liveness, kNow).count(),
                  std::min<std::int64_t>(c.seconds, 15))
            << "last beat " << c.liveness.lastBeat.value_or(0) - kNow;
    }
}

TEST(FreshnessTest, TheNotificationSaysSinceWhenAndHasNoAlarm) {
    const Notification stale =
        freshnessNotification(State::Stale, kept(Liveness::Stale, kNow - 20), kNow);
    EXPECT_EQ(stale.alarm, nullptr);
    EXPECT_EQ(stale.time, kNow);
    const std::string text = textOf(stale);
    EXPECT_EQ(text.rfind("alarm states not kept since ", 0), 0U) << text;
    EXPECT_NE(text.find(": no sign of life from cardalarmd"), std::string::npos) << text;
    const auto env = environmentOf(stale);
    EXPECT_NE(std::find(env.begin(), env.end(), "STATE=stale"), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "LAST_SIGN_OF_LIFE=" + std::to_string(kNow - 20)),
              env.end());
    for (const auto& variable : env) {
        EXPECT_NE(variable.rfind("ALARM=", 0), 0U) << variable;
        EXPECT_NE(variable.rfind("SEQ=", 0), 0U) << variable;
    }
    const Notification fresh =
        freshnessNotification(State::Fresh, kept(Liveness::Fresh, kNow), kNow);
    EXPECT_EQ(textOf(fresh), "alarm states kept again by cardalarmd");
}

} // namespace
} // namespace cardnotifyd
