/*
 * Tests HeadlessWindow. Its events come from PushEvent or from state-changing calls and are handed
 * out one at a time by PollEvent. Key state changes only when PollEvent hands out a key event.
 * Left and right modifier codes are reported as the generic code, yet IsKeyDown also answers for
 * the specific side.
 */
#include "platform/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace kel {
namespace {

using K = TWindowEventKind;

// Pulls every queued event, which also applies each key event to the held-key state.
std::vector<TWindowEvent> Drain(IWindow& w) {
  std::vector<TWindowEvent> events;
  TWindowEvent e;
  while (w.PollEvent(e)) events.push_back(e);
  return events;
}

TWindowEvent Key(K kind, int vk) {
  TWindowEvent e;
  e.Kind = kind;
  e.Key = vk;
  return e;
}

TEST(HeadlessWindowTest, KeyStateFollowsEventsAndModifiersReadGeneric) {
  HeadlessWindow w;
  w.PushEvent(Key(K::weKeyDown, 0xA2));  // left Ctrl
  w.PushEvent(Key(K::weKeyDown, 'C'));
  EXPECT_FALSE(w.IsKeyDown(0x11));  // not yet handed out
  auto events = Drain(w);
  ASSERT_EQ(events.size(), 2u);
  // The left Ctrl code 0xA2 comes out as the generic Ctrl code 0x11, while IsKeyDown answers true
  // for both.
  EXPECT_EQ(events[0].Key, 0x11);  // reported as Windows does
  EXPECT_EQ(events[1].Key, 'C');
  EXPECT_TRUE(w.IsKeyDown(0x11));
  EXPECT_TRUE(w.IsKeyDown(0xA2));
  EXPECT_FALSE(w.IsKeyDown(0xA3));
  EXPECT_TRUE(w.IsKeyDown('C'));

  w.PushEvent(Key(K::weKeyUp, 0xA2));
  Drain(w);
  EXPECT_FALSE(w.IsKeyDown(0x11));

  // SetKeyDown changes the state directly without queuing an event; setting 0xA1 makes the generic
  // 0x10 read as down.
  w.SetKeyDown(0xA1, true);
  EXPECT_TRUE(w.IsKeyDown(0x10));
  // Codes outside the key table, negative or as large as 0x1000, read as up.
  EXPECT_FALSE(w.IsKeyDown(-1));
  EXPECT_FALSE(w.IsKeyDown(0x1000));
}

TEST(HeadlessWindowTest, StateChangesArriveAsEvents) {
  HeadlessWindow w(640, 480);
  EXPECT_TRUE(w.IsActive());
  EXPECT_FALSE(w.IsMinimized());
  w.Minimize();
  // The second Minimize queues no event, which is why only three events come out below.
  w.Minimize();
  EXPECT_TRUE(w.IsMinimized());
  w.SetClientSize(640, 480);  // no change, no event
  w.SetClientSize(800, 600);
  w.SetActive(false);
  auto events = Drain(w);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Kind, K::weMinimize);
  EXPECT_EQ(events[1].Kind, K::weResize);
  EXPECT_EQ(events[1].Width, 800);
  EXPECT_EQ(events[1].Height, 600);
  EXPECT_EQ(events[2].Kind, K::weDeactivate);
  EXPECT_TRUE(w.IsMinimized());  // stays so until restored
  w.Restore();
  EXPECT_FALSE(w.IsMinimized());
  events = Drain(w);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, K::weRestore);

  w.PushEvent(Key(K::weKeyDown, 'A'));
  w.Close();
  // After Close, PollEvent returns false even though a key event was pushed before it.
  EXPECT_FALSE(w.PollEvent(events[0]));
}

}  // namespace
}  // namespace kel
