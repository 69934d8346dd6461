// The page's console against a host of the test's own: what the page's
// terminal widget is given, the keys it sends, the breathers and the stop.
#include "core/page_console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "common/program_exit.h"

namespace quambo {
namespace {

// Bytes the widget sends one wait at a time; a clock the test moves.
class FakeHost final : public PageHost {
 public:
  void show(std::string_view bytes) override { shown.append(bytes); }
  void waitForBytes(std::string& bytes, int milliseconds) override {
    waits.push_back(milliseconds);
    if (stopWhenIdle && typed.empty()) stop = true;
    if (typed.empty()) return;  // the time ran out (the test never waits forever)
    bytes.append(typed.front());
    typed.pop_front();
  }
  void breathe(std::string& bytes) override {
    ++breathers;
    bytes.append(typedWhileRunning);
    typedWhileRunning.clear();
  }
  double milliseconds() override { return now; }
  bool stopAsked() override { return stop; }
  int columns() override { return width; }
  int rows() override { return height; }

  std::string shown;              // everything handed to the widget
  std::deque<std::string> typed;  // what each wait brings
  std::string typedWhileRunning;  // what the next breather brings
  std::deque<int> waits;          // the time limit of every wait
  int breathers = 0;
  double now = 1000;
  bool stop = false;
  bool stopWhenIdle = false;  // the page asks for a stop when nothing more is typed
  int width = 80;
  int height = 25;
};

TEST(PageConsole, OutputReachesTheWidgetWithCrLfAndTheSharedEscapesWhenFlushedOrBeforeAWait) {
  FakeHost host;
  PageConsole console(host);
  console.clearScreen();
  console.setTextColor(15);
  console.setTextBackground(1);
  console.moveCursor(3, 2);
  console.write("one\ntwo");
  EXPECT_EQ(host.shown, "");  // kept until a flush or a wait
  console.flush();
  EXPECT_EQ(host.shown, "\x1b[2J\x1b[H\x1b[97;44m\x1b[2;3Hone\r\ntwo");
  host.shown.clear();
  console.moveCursor(81, 1);  // outside the 80 columns: ignored
  console.write("?");
  host.typed.push_back("x");
  EXPECT_EQ(console.readKey(), 'x');
  EXPECT_EQ(host.shown, "?");
}

TEST(PageConsole, KeysAreDecodedAsOnTheTerminalALoneEscapeAfterAShortWait) {
  FakeHost host;
  PageConsole console(host);
  host.typed = {"\x1b[A", "\x1bOP", "\r", "\x1b"};
  EXPECT_EQ(console.readKey(), 0);
  EXPECT_EQ(console.readKey(), kScanUp);
  EXPECT_EQ(console.readKey(), 0);
  EXPECT_EQ(console.readKey(), kScanF1);
  EXPECT_EQ(console.readKey(), kKeyEnter);
  host.waits.clear();
  EXPECT_EQ(console.readKey(), kKeyEscape);  // nothing followed the Escape byte
  ASSERT_EQ(host.waits.size(), 2U);
  EXPECT_EQ(host.waits[0], -1);                       // the wait for a key: no limit
  EXPECT_EQ(host.waits[1], kEscapeWaitMilliseconds);  // then briefly, for the rest of a sequence
}

TEST(PageConsole, ALineIsEditedAndEchoedByTheSharedLineEditor) {
  FakeHost host;
  PageConsole console(host);
  host.typed = {"ab", "\x7f", "c\r", "next\r"};
  EXPECT_EQ(console.readLine(), "ac");
  EXPECT_EQ(host.shown, "ab\b \bc\r\n");
  EXPECT_EQ(console.readLineChar(), 'n');
  console.skipLine();
  host.typed = {"z\r"};
  EXPECT_EQ(console.readLine(), "z");
}

TEST(PageConsole, ARunningProgramGivesThePageABreatherOnlyAfterItsTime) {
  FakeHost host;
  PageConsole console(host);
  for (int i = 0; i < 100000; ++i) ASSERT_FALSE(console.keyPressed());
  EXPECT_EQ(host.breathers, 0);  // the clock has not moved
  console.write("drawn");
  host.now += PageConsole::kBreatherMilliseconds;
  host.typedWhileRunning = "\x1b";
  bool seen = false;
  for (int i = 0; i < 1000 && !seen; ++i) seen = console.keyPressed();
  EXPECT_TRUE(seen);
  EXPECT_EQ(host.breathers, 1);
  EXPECT_EQ(host.shown, "drawn");  // the picture so far is shown at the breather
  EXPECT_EQ(console.readKey(), kKeyEscape);
}

// The run-mode loop never hands control to the page: a due breather is owed
// (the loop leaves as for a key) and taken by the Escape test's keyPressed,
// which then answers truthfully, and a readKey after it takes only real keys.
TEST(PageConsole, TheRunLoopOwesADueBreatherToTheNextKeyPressed) {
  FakeHost host;
  PageConsole console(host);
  for (int i = 0; i < 100000; ++i) ASSERT_FALSE(console.keyPressedInRun());
  host.now += PageConsole::kBreatherMilliseconds;
  bool owed = false;
  for (int i = 0; i < 1000 && !owed; ++i) owed = console.keyPressedInRun();
  EXPECT_TRUE(owed);
  EXPECT_EQ(host.breathers, 0);
  EXPECT_FALSE(console.keyPressed());  // the breather, and no key came in it
  EXPECT_EQ(host.breathers, 1);
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(console.keyPressedInRun());  // paid: not owed again
  EXPECT_EQ(host.breathers, 1);

  host.now += PageConsole::kBreatherMilliseconds;
  host.typedWhileRunning = "x";
  owed = false;
  for (int i = 0; i < 1000 && !owed; ++i) owed = console.keyPressedInRun();
  EXPECT_TRUE(owed);
  EXPECT_TRUE(console.keyPressed());  // the key typed before the breather
  EXPECT_EQ(host.breathers, 2);
  EXPECT_EQ(console.readKey(), 'x');
  EXPECT_TRUE(host.waits.empty());  // the key was there: no wait for one
}

TEST(PageConsole, AStopAskedByThePageEndsTheProgramInOrderAtAWaitOrABreather) {
  FakeHost host;
  PageConsole console(host);
  host.stopWhenIdle = true;
  try {
    console.readLine();
    FAIL() << "the wait went on";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.report.empty());
  }

  FakeHost running;
  PageConsole busy(running);
  running.stop = true;
  running.now += PageConsole::kBreatherMilliseconds;
  EXPECT_THROW(for (int i = 0; i < 1000; ++i) busy.keyPressed(), ProgramExit);
}

TEST(PageConsole, ANewWidgetSizeIsTakenAndReportedOnce) {
  FakeHost host;
  PageConsole console(host);
  EXPECT_FALSE(console.takeWindowResized());
  host.width = 100;
  host.height = 30;
  host.typed = {"k"};
  console.readKey();
  EXPECT_EQ(console.windowColumns(), 100);
  EXPECT_EQ(console.windowRows(), 30);
  EXPECT_TRUE(console.takeWindowResized());
  EXPECT_FALSE(console.takeWindowResized());
}

}  // namespace
}  // namespace quambo
