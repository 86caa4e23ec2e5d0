/*
 * Tests the script interpreter through TScriptRunner. Each test starts a script whose text begins
 * at label @@top, advances it frame by frame (optionally with a frame length in milliseconds), and
 * then reads variables, the wait state, error keys or requests. Two parameterized tables cover
 * control flow and the global commands. Single tests cover the routine and block stack limits,
 * each kind of wait, the per-frame statement budget, RunFunction, play modes and keys, save and
 * load, and a system interpreter attached to a game interpreter. The runner's Keys list stands in
 * for input and its Host callbacks for the sound mixer.
 */
#include "script/KelScript.h"

#include <gtest/gtest.h>

#include <string>

#include "ScriptRunner.h"

namespace kel {
namespace {

using test::TScriptRunner;

// ---------------------------------------------------------------- control flow

struct TFlowCase {
  // Used as the gtest parameter name by the instantiation's lambda, so it must be unique and hold
  // only letters, digits and underscores.
  const char* Name;
  const char* Body;      // after "@@top" and the declarations of r and s
  int32_t R;             // expected r
  const char* S;         // expected s
  const char* Error;     // expected error key, or null for none
};

// Empty fixture; it exists only to carry TFlowCase as the parameter type for TEST_P.
class FlowTest : public ::testing::TestWithParam<TFlowCase> {};

TEST_P(FlowTest, EndState) {
  const TFlowCase& c = GetParam();
  TScriptRunner run;
  // i and j are declared alongside r so the loop cases need no declarations of their own. Every
  // case expects r as 0 and s as empty when the body never assigns them, so both start out that
  // way.
  run.Start(std::string("@@top\n\\gvar,int,r,i,j\n\\gvar,str,s\n") + c.Body + "\n");
  // Every case gets exactly three frames, and the end state is read after them whether or not the
  // script has finished.
  run.Frames(3);
  if (c.Error) {
    EXPECT_TRUE(run.HasError(c.Error)) << run.Errors.Text();
  } else {
    EXPECT_FALSE(run.Errors.Flag) << run.Errors.Text();
  }
  // r is checked in the error cases too. GoDropsStack expects 0 because \go leaves no routine for
  // \ret to return to, so the error comes before r=1 could ever run.
  EXPECT_EQ(run.Int(u"r"), c.R) << run.Errors.Text();
  EXPECT_EQ(run.Str(u"s"), c.S);
}

// Worked cases: IfTwoRunsNeither gets 10 because a condition of 2 takes neither branch.
// CaseEveryOfTested gets 11 because both matching \of branches run (1, then 10) and \else is
// skipped. SubAndReturn gets 53: ParamInt[0]*10 is 50 and ParamCount is 2, since self is not
// counted; the return then adds 1. LocalsRedeclaredInOtherOrders passes 0,0,1,1,0,0,1,1; each 0
// call adds 102 and each 1 call adds 1102, giving 4*102+4*1102 = 4816. RetToLabel gets 101 because
// the +10 in @@b never runs.
const TFlowCase kFlowCases[] = {
    {"IfThen", "\\if,1==1\n\\cal,r=1\n\\else\n\\cal,r=2\n\\end", 1, "", nullptr},
    {"IfElse", "\\if,1==2\n\\cal,r=1\n\\else\n\\cal,r=2\n\\end", 2, "", nullptr},
    {"IfTwoRunsNeither", "\\if,2\n\\cal,r=1\n\\else\n\\cal,r=2\n\\end\n\\cal,r=r+10", 10, "", nullptr},
    {"IfThenAfterElse", "\\if,0\n\\cal,r=1\n\\else\n\\cal,r=2\n\\then\n\\cal,r=r+5\n\\end", 2, "", nullptr},
    {"NestedIfSkipped", "\\if,0\n\\if,1\n\\cal,r=1\n\\end\n\\cal,r=2\n\\end\n\\cal,s=\"done\"", 0, "done", nullptr},
    {"CaseMatchesString", "\\case,\"Ab\"\n\\of,\"x\"\n\\cal,r=1\n\\of,\"y\",\"aB\"\n\\cal,r=2\n\\end", 2, "", nullptr},
    {"CaseEveryOfTested",
     "\\case,3\n\\of,3\n\\cal,r=r+1\n\\of,1+2\n\\cal,r=r+10\n\\else\n\\cal,r=r+100\n\\end", 11, "", nullptr},
    {"CaseElse", "\\case,7\n\\of,1\n\\cal,r=1\n\\else\n\\cal,r=9\n\\end", 9, "", nullptr},
    {"ForLoop", "\\for,i=0,i<5,i++\n\\cal,r=r+i\n\\end", 10, "", nullptr},
    {"ForFalseAtEntry", "\\for,i=5,i<5,i++\n\\cal,r=r+1\n\\end\n\\cal,s=\"after\"", 0, "after", nullptr},
    {"ForBreakInsideIf",
     "\\for,i=0,i<10,i++\n\\if,i==3\n\\brk\n\\end\n\\cal,r=r+1\n\\end\n\\cal,s=\"out\"", 3, "out", nullptr},
    {"ForContinue", "\\for,i=0,i<6,i++\n\\if,i%2==0\n\\cnt\n\\end\n\\cal,r=r+i\n\\end", 9, "", nullptr},
    {"ForConditionOnly", "\\cal,i=0\n\\for,i<4\n\\cal,i=i+1\n\\cal,r=r+1\n\\end", 4, "", nullptr},
    {"ForEndless", "\\for\n\\cal,r=r+1\n\\if,r==7\n\\brk\n\\end\n\\end", 7, "", nullptr},
    {"NestedLoops", "\\for,i=0,i<3,i++\n\\for,j=0,j<4,j++\n\\cal,r=r+1\n\\end\n\\end", 12, "", nullptr},
    {"SubAndReturn", "\\sub,@@f,self,5,\"x\"\n\\cal,r=r+1\n\\go,@@done\n@@f\n"
                     "\\cal,r=ParamInt[0]*10+ParamCount\n\\cal,s=ParamStr[1]\n\\ret\n@@done",
     53, "x", nullptr},
    {"SubBareWordParameter", "\\sub,@@f,self,hello\n\\go,@@done\n@@f\n\\cal,s=ParamStr[0]\n\\ret\n@@done", 0,
     "hello", nullptr},
    {"SubpJoinsParameters", "\\subp,@@f,self,a,b,c\n\\go,@@done\n@@f\n\\cal,s=ParamStr[0]\n\\cal,r=ParamCount\n"
                            "\\ret\n@@done",
     1, "a,b,c", nullptr},
    {"SubrRestoresResults", "\\cal,ResultInt[0]=4\n\\subr,@@f\n\\cal,r=ResultInt[0]\n\\go,@@done\n@@f\n"
                            "\\cal,ResultInt[0]=99\n\\ret\n@@done",
     4, "", nullptr},
    {"LocalsPerRoutine", "\\var,int,x\n\\cal,x=1\n\\sub,@@f\n\\cal,r=x\n\\go,@@done\n@@f\n\\var,int,x\n"
                         "\\cal,x=50\n\\ret\n@@done",
     1, "", nullptr},
    // Calls that declare the same locals, two calls in one order, then two
    // in the other: every call starts with empty locals and finds each name
    // where it is now.
    {"LocalsRedeclaredInOtherOrders",
     "\\for,i=0,i<8,i++\n\\sub,@@f,self,i/2%2\n\\end\n\\go,@@done\n@@f\n\\if,ParamInt[0]==0\n\\var,int,a,b\n"
     "\\cal,a=1\n\\else\n\\var,int,b,a\n\\cal,a = 11\n\\end\n\\cal,b=b+2\n\\cal,r=r+a*100+b\n\\ret\n@@done",
     4816, "", nullptr},
    // '\ret,label' returns to the latest call made from label.
    {"RetToLabel", "\\sub,@@a\n\\cal,r=r+100\n\\go,@@done\n@@a\n\\sub,@@b\n\\cal,r=r+1\n\\ret\n@@b\n\\sub,@@c\n"
                   "\\cal,r=r+10\n\\ret\n@@c\n\\ret,@@a\n@@done",
     101, "", nullptr},
    {"JmpKeepsRoutine", "\\sub,@@a\n\\cal,s=\"back\"\n\\go,@@done\n@@a\n\\jmp,@@b\n@@b\n\\ret\n@@done", 0,
     "back", nullptr},
    {"GoDropsStack", "\\sub,@@a\n\\cal,r=1\n@@a\n\\go,@@b\n@@b\n\\ret", 0, "", "script_reterror"},
    {"LabelFromExpression", "\\cal,s=\"@@there\"\n\\go,s\n\\cal,r=1\n@@there\n\\cal,r=r+2", 2, "@@there",
     nullptr},
    // One statement text run in three routine depths reads each depth's own
    // local.
    {"SameTextInEachDepth", "\\sub,@@f,self,10\n\\go,@@done\n@@f\n\\var,int,x\n\\cal,x=ParamInt[0]\n\\if,x<30\n"
                            "\\sub,@@f,self,x+10\n\\end\n\\cal,r=r+x\n\\ret\n@@done",
     60, "", nullptr},
    {"DeletedAndDeclaredAgain", "\\cal,i=5\n\\for,j=0,j<2,j++\n\\cal,r=r+i\n\\del,i\n\\gvar,str,i\n\\cal,i=\"7\"\n"
                                "\\end",
     12, "", nullptr},
    {"EndWithoutBlock", "\\end", 0, "", "script_enderror"},
    {"ElseWithoutIf", "\\else", 0, "", "script_elseerror"},
    {"OfWithoutCase", "\\of,1", 0, "", "script_oferror"},
    {"BrkOutsideLoop", "\\brk", 0, "", "script_brkerror"},
    {"CntOutsideLoop", "\\cnt", 0, "", "script_cnterror"},
    {"IfOnString", "\\if,\"a\"\n\\end", 0, "", "script_checkcalcerror"},
    {"IfOnUndefined", "\\if,nothere\n\\end", 0, "", "script_checkassignerror"},
    {"GoToMissingLabel", "\\go,@@nowhere\n\\cal,r=1", 0, "", "script_jmperror"},
    {"UnknownCommandNoScope", "\\nosuch,1", 0, "", "script_unscopeobject"},
    {"UnknownObjectInScope", "\\scp,\"ghost\"\n\\nosuch,1", 0, "", "script_undefinedobject"},
    {"ServiceObjectHasNoCommand", "\\scp,sys\n\\nosuch,1", 0, "", "script_undefinedfunction1"},
    {"SubroutineIsSubr", "\\cal,ResultInt[0]=4\n\\subroutine,@@f\n\\cal,r=ResultInt[0]\n\\go,@@done\n@@f\n"
                         "\\cal,ResultInt[0]=99\n\\ret\n@@done",
     4, "", nullptr},
};

// Each case shows up as Script/FlowTest.EndState/<Name>.
INSTANTIATE_TEST_SUITE_P(Script, FlowTest, ::testing::ValuesIn(kFlowCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// A case selector is a value: a string holding operators and quotes is
// compared as text and never runs as an expression.
TEST(KelScriptTest, CaseSelectorTextIsNeverEvaluated) {
  TScriptRunner run;
  // Inside the string, doubled quotes stand for one quote. If the selector's text were pasted into
  // an expression, those quotes would close it and x=5 would run.
  run.Start(
      "@@top\n\\gvar,int,r,x\n\\gvar,str,s\n\\cal,s=\"1\"\"+x=5+\"\"\"\n\\case,s\n\\of,\"zzz\"\n\\cal,r=1\n\\end\n");
  run.Frames(2);
  EXPECT_EQ(run.Int(u"x"), 0) << run.Errors.Text();
  // r stays 0 as well: the only \of is "zzz", which the selector text does not match.
  EXPECT_EQ(run.Int(u"r"), 0);
}

// ---------------------------------------------------------------- stack limits

TEST(KelScriptTest, RoutineStackHolds1024Routines) {
  // Both depths are tried in separate runners, so an overflow in one cannot affect the other.
  for (const int depth : {1023, 1024}) {
    TScriptRunner run;
    // Each call lowers n and calls again while n is still above 0, so depth calls are nested at
    // once before any of them returns.
    run.Start("@@top\n\\gvar,int,n,r\n\\cal,n=" + std::to_string(depth) +
              "\n\\sub,@@f\n\\cal,r=1\n\\go,@@done\n@@f\n\\cal,n=n-1\n\\if,n>0\n\\sub,@@f\n\\end\n\\ret\n@@done\n");
    run.Frames(2);
    // The bottom routine plus depth calls: 1024 fit, 1025 do not.
    if (depth == 1023) {
      EXPECT_FALSE(run.Errors.Flag) << run.Errors.Text();
      // r=1 runs only after every nested call has returned to the bottom routine.
      EXPECT_EQ(run.Int(u"r"), 1);
    } else {
      EXPECT_TRUE(run.HasError("script_substackerror")) << run.Errors.Text();
    }
  }
}

TEST(KelScriptTest, BlockStackHolds1024Blocks) {
  for (const int depth : {1023, 1024}) {
    std::string body = "@@top\n";
    // depth nested \if,1 blocks, all taken, with their matching \end lines added afterwards. 1023
    // fit; 1024 raise script_stackerror.
    for (int i = 0; i < depth; ++i) body += "\\if,1\n";
    // r is declared in the innermost block, so reading it proves the deepest block was reached.
    body += "\\gvar,int,r\n\\cal,r=1\n";
    for (int i = 0; i < depth; ++i) body += "\\end\n";
    TScriptRunner run;
    run.Start(body);
    run.Frames(2);
    if (depth == 1023) {
      EXPECT_FALSE(run.Errors.Flag) << run.Errors.Text();
      EXPECT_EQ(run.Int(u"r"), 1);
    } else {
      EXPECT_TRUE(run.HasError("script_stackerror"));
    }
  }
}

// ---------------------------------------------------------------- waits

TEST(KelScriptTest, WaitEndsAfterItsTime) {
  TScriptRunner run;
  run.Start("@@top\n\\gvar,int,r\n\\wait,100\n\\cal,r=1\n\\wait,0\n\\cal,r=2\n\\wait,50\n\\cal,r=3\n");
  run.Frame(60);  // reaches the wait; a frame's time applies before its statements
  run.Frame(60);
  // After two 60 ms frames only 60 ms count toward the 100 ms wait, because the first frame's time
  // passed before the wait began.
  EXPECT_EQ(run.State(), ssWait);
  EXPECT_EQ(run.Int(u"r"), 0);
  // At 120 ms the first wait ends, r=1 runs, \wait,0 passes in the same frame, r=2 runs and the 50
  // ms wait starts.
  run.Frame(60);  // 120 ms: the wait is over; '\wait,0' does not wait
  EXPECT_EQ(run.Int(u"r"), 2);
  EXPECT_EQ(run.State(), ssWait);
  // A 50 ms frame is enough to end a 50 ms wait, so a wait ends once the elapsed time reaches its
  // length.
  run.Frame(50);
  EXPECT_EQ(run.Int(u"r"), 3);
}

TEST(KelScriptTest, ClickWaits) {
  struct TCase {
    const char* Clk;
    int Frames;         // 16 ms frames before the click (or the end)
    bool Click;
    bool EndedByTime;   // the wait ends by itself within the frames
    int32_t ClkInt;     // ResultClkInt after the wait
  };
  const TCase cases[] = {
      {"\\clk", 10, true, false, -1},       // no time limit: ResultClkInt is the remaining -1
      {"\\clk,-5", 10, true, false, -1},    // below -1 is -1
      {"\\clk,100", 3, true, false, 68},    // 100 - 2 * 16 at the click
      {"\\clk,40", 3, false, true, 0},      // runs out
  };
  for (const TCase& c : cases) {
    TScriptRunner run;
    // The +1000 offset keeps the checked value positive, so a ResultClkInt of -1 reads as 999.
    run.Start(std::string("@@top\n\\gvar,int,r\n") + c.Clk + "\n\\cal,r=ResultClkInt+1000\n");
    run.Frame(16);  // runs up to the wait
    run.Frames(c.Frames - 1);
    // \clk,40 case: one frame reaches the wait, two more add 32 ms, and this frame brings the
    // total to 48 ms, which passes 40. ResultClkInt is then 0.
    if (c.EndedByTime) {
      run.Frame(16);
      EXPECT_EQ(run.Int(u"r"), 1000 + c.ClkInt) << c.Clk;
      continue;
    }
    EXPECT_EQ(run.State(), ssClick) << c.Clk;
    // A "keyclick" entry in Keys ends a click wait during the next frame.
    run.Keys.push_back({u"keyclick", u"", u"", u"", 0});
    // A zero-length frame adds no time, so ResultClkInt reflects only the time before the click.
    run.Frame(0);
    EXPECT_EQ(run.Int(u"r"), 1000 + c.ClkInt) << c.Clk << run.Errors.Text();
  }
}

TEST(KelScriptTest, ClickJumpEndsTimerWait) {
  TScriptRunner run;
  // \time with no arguments resets the timer. The second \time waits far longer than the test runs
  // and names @@skipped as its jump label.
  run.Start("@@top\n\\gvar,int,r\n\\time\n\\time,100000,,@@skipped\n\\cal,r=1\n@@skipped\n\\cal,r=r+2\n");
  run.Frames(3);
  EXPECT_EQ(run.State(), ssTimer);
  run.Keys.push_back({u"click", u"", u"", u"", 0});
  run.Frame();
  // The click jumps to @@skipped, so r=1 never runs and r is 0+2.
  EXPECT_EQ(run.Int(u"r"), 2) << run.Errors.Text();
  // The click also leaves ResultClkInt above zero.
  EXPECT_GT(run.Int(u"ResultClkInt"), 0);
}

TEST(KelScriptTest, TimerWaitEndsAtItsTargetTime) {
  TScriptRunner run;
  run.Start("@@top\n\\gvar,int,r\n\\time\n\\time,200\n\\cal,r=1\n");
  // The first frame reaches the reset, so only the twelve frames after it count: 12*16 is 192,
  // below 200. The next frame brings the total to 208.
  run.Frames(13);  // 192 ms since the reset
  EXPECT_EQ(run.Int(u"r"), 0);
  run.Frames(1);
  EXPECT_EQ(run.Int(u"r"), 1);
}

TEST(KelScriptTest, StopRunsItsEventOncePerFrameUntilPlay) {
  TScriptRunner run;
  // @@ev counts its calls in n and issues \play on the fifth. \ret hands control back to the
  // stopped statement each time.
  run.Start("@@top\n\\gvar,int,n,r\n\\stop,@@ev,0\n\\cal,r=1\n\\go,@@end\n@@ev\n\\cal,n=n+1\n\\if,n==5\n\\play\n"
            "\\end\n\\ret\n@@end\n");
  run.Frames(4);  // the first frame reaches the stop
  EXPECT_EQ(run.Int(u"n"), 3);
  EXPECT_EQ(run.State(), ssStop);
  // The fifth call's \play resumes the script in the same frame, so r=1 has already run.
  run.Frames(2);  // the fifth call plays on at once
  EXPECT_EQ(run.Int(u"n"), 5);
  EXPECT_EQ(run.Int(u"r"), 1) << run.Errors.Text();
}

TEST(KelScriptTest, StopWithTimeAndMissingEvent) {
  TScriptRunner run;
  run.Start("@@top\n\\gvar,int,r\n\\stop,@@nothere,100\n\\cal,r=1\n");
  run.Frames(2);
  // A \stop whose event label does not exist raises script_labelerror even when it has a time
  // limit.
  EXPECT_TRUE(run.HasError("script_labelerror"));
}

TEST(KelScriptTest, ButtonWaitTimesOut) {
  TScriptRunner run;
  // ResultBtnInt[0] is set to 7 beforehand so the test can tell that the timeout rewrites it; r
  // ends as 1, so it reads 0.
  run.Start("@@top\n\\gvar,int,r\n\\cal,ResultBtnInt[0]=7\n\\btn,50\n\\cal,r=ResultBtnInt[0]+1\n");
  run.Frames(3);
  EXPECT_EQ(run.State(), ssButton);
  run.Frames(2);
  EXPECT_EQ(run.Int(u"r"), 1) << run.Errors.Text();
}

TEST(KelScriptTest, SoundWaitsFollowTheChannel) {
  TScriptRunner run;
  bool playing = true;
  int64_t outputMs = 0;
  // Four mixer channels. Channel 3 plays while playing is true, and every channel reports
  // outputMs.
  run.Host.MixerChannelCount = [] { return 4; };
  run.Host.ChannelPlaying = [&](int32_t ch) { return ch == 3 && playing; };
  run.Host.ChannelOutputMs = [&](int32_t) { return outputMs; };
  // Make rebuilds the interpreter so that it picks up the Host callbacks set above.
  run.Make();
  // \sndt asks for channel 9, which is clamped to 3, the highest of the four channels.
  run.Start("@@top\n\\gvar,int,r\n\\sndt,9,500000\n\\cal,r=1\n\\wav,3\n\\cal,r=2\n");
  run.Frame();
  EXPECT_EQ(run.State(), ssSndTimer);
  EXPECT_EQ(run.S->Thread.Top().Channel, 3);  // limited to the last channel
  // Raising the reported output time to 500 ends the sound-timer wait. \wav,3 then waits on
  // channel 3.
  outputMs = 500;
  run.Frame();
  EXPECT_EQ(run.Int(u"r"), 1);
  EXPECT_EQ(run.State(), ssWave);
  // Once channel 3 stops playing, the \wav wait ends.
  playing = false;
  run.Frame();
  EXPECT_EQ(run.Int(u"r"), 2);
}

TEST(KelScriptTest, MessageWaitEndsWhenNoWindowIsBusy) {
  TScriptRunner run;
  // The runner opens no windows, so \msg finds none busy and finishes within the two frames.
  run.Start("@@top\n\\gvar,int,r\n\\msg\n\\cal,r=1\n");
  run.Frames(2);
  EXPECT_EQ(run.Int(u"r"), 1);
}

// ---------------------------------------------------------------- the frame

TEST(KelScriptTest, StatementBudgetIsCheckedEvery128Statements) {
  struct TCase {
    int32_t RunPerFrame;
    int32_t Expected;
  };
  // The budget is checked only after each 128 statements, so a frame runs the budget rounded up to
  // a multiple of 128: 1 becomes 128, 200 becomes 256, and 256 and 65536 stay as they are.
  for (const TCase c : {TCase{65536, 65536}, TCase{1, 128}, TCase{200, 256}, TCase{256, 256}}) {
    TScriptRunner run;
    run.Start("@@top\n\\gvar,int,n\n\\for\n\\cal,n=n+1\n\\end\n");
    // The first frame runs under the default budget. The budget is changed only afterwards, so the
    // second frame is spent entirely inside the endless loop.
    run.Frame();  // declares and enters the loop
    run.S->GameData.RunPerFrame = c.RunPerFrame;
    run.Frame();
    EXPECT_EQ(run.S->LastStatementCount(), c.Expected) << c.RunPerFrame;
  }
}

// Lines inside an untaken branch are passed over quickly once seen; each
// still counts against the budget exactly as if it had been read.
TEST(KelScriptTest, UntakenBranchLinesCountAgainstTheBudget) {
  std::string body;
  // Each repetition adds a statement, a text line and a \brk. None of them may run, and the \brk
  // would be an error if it did.
  for (int i = 0; i < 100; ++i) body += "\\cal,k=k+1\n//note\n\\brk\n";
  body += "\\if,1\n\\cal,k=k+1\n\\end\n";  // a nested block the skip walks through
  // The untaken \if,0 wraps every line of body. Its \end and the loop's \end follow.
  const std::string script = "@@top\n\\gvar,int,n,k\n\\for\n\\cal,n=n+1\n\\if,0\n" + body + "\\end\n\\end\n";
  TScriptRunner run;
  run.Start(script);
  // A budget of 200 stops at the next multiple of 128, which is 256.
  run.S->GameData.RunPerFrame = 200;  // the loop stops at 256
  int32_t total = 0;
  for (int f = 0; f < 12; ++f) {
    run.Frame();
    // Every frame stops at exactly 256 statements, the first one included, so the statements that
    // lead to the loop count as well.
    ASSERT_EQ(run.S->LastStatementCount(), 256) << "frame " << f;
    total += 256;
  }
  // 307 statements per pass (n, if, 300 skipped, the nested three, two ends)
  // after three to reach the loop.
  EXPECT_EQ(run.Int(u"n"), (total - 3 - 1) / 307 + 1);
  // k stays 0, so no line in the untaken branch ran, the nested block's line included.
  EXPECT_EQ(run.Int(u"k"), 0);
  // No error lines at all, not even from the skipped \brk lines.
  EXPECT_TRUE(run.Errors.Lines.empty());
}

TEST(KelScriptTest, DrawStopsTheLoopForFrames) {
  TScriptRunner run;
  // \draw,3 holds the script for the frame that runs it and the next two. r=1 runs in the fourth
  // frame.
  run.Start("@@top\n\\gvar,int,r\n\\draw,3\n\\cal,r=1\n");
  run.Frame();
  EXPECT_EQ(run.Int(u"r"), 0);
  run.Frames(2);
  EXPECT_EQ(run.Int(u"r"), 0);
  run.Frame();
  EXPECT_EQ(run.Int(u"r"), 1);
}

TEST(KelScriptTest, FrameEventRunsEveryFrame) {
  TScriptRunner run;
  // The main flow stops at \clk and never reaches @@OnFrameEvent. The label is called as an event
  // on every frame.
  run.Start("@@top\n\\clk\n@@OnFrameEvent\n\\cal,n=n+1\n\\ret\n");
  // DecodeText runs the declaration directly, so n exists before the first frame's event uses it.
  run.S->DecodeText(u"\\gvar,int,n");
  run.Frames(4);
  // Four frames give n=4, so the event also runs in the first frame, and the click wait is left
  // untouched.
  EXPECT_EQ(run.Int(u"n"), 4) << run.Errors.Text();
  EXPECT_EQ(run.State(), ssClick);
}

// A frame event running more distinct statements than the statement table
// keeps must not empty it under the statement it interrupted: that one is
// still reported afterwards.
TEST(KelScriptTest, StatementTableOverflowInsideAnEvent) {
  // Text lines are statements too (ones that do nothing), and cheap.
  std::string event = "@@OnFrameEvent\n";
  // 16500 distinct text lines, each a statement that does nothing, run on every event call.
  for (int i = 0; i < 16500; ++i) event += "line" + std::to_string(i) + "\n";
  event += "\\cal,n=n+1\n\\ret\n";
  TScriptRunner run;
  // The \stop with a missing label is the interrupted statement whose error must still be reported
  // after the event.
  run.Start("@@top\n\\stop,@@missing,100\n" + event);
  run.S->DecodeText(u"\\gvar,int,n");
  run.Frames(2);
  EXPECT_TRUE(run.HasError("script_labelerror")) << run.Errors.Text();
  // n is 2 after two frames, so the event ran to its \ret each time in spite of the overflow.
  EXPECT_EQ(run.Int(u"n"), 2);
}

// ---------------------------------------------------------------- RunFunction

TEST(KelScriptTest, RunFunctionLimits) {
  struct TCase {
    const char* Name;
    const char* Body;
    const char* Error;
  };
  const TCase cases[] = {
      {"returns", "\\cal,r=5\n\\ret", nullptr},
      {"waits", "\\wait,100\n\\ret", "script_runfunctionwaiterror"},
      {"endless", "\\for\n\\cal,r=r+1\n\\end", "script_runfunctionnoreturn"},
      {"falls off the end", "\\cal,r=5", "script_runfunctionnoreturn"},
  };
  for (const TCase& c : cases) {
    TScriptRunner run;
    // The script waits at \clk. @@fn lies after a \go, so only RunFunction reaches it, and a body
    // with no \ret runs on into the empty @@top2.
    run.Start(std::string("@@top\n\\gvar,int,r,after\n\\clk\n\\cal,after=1\n\\go,@@top2\n@@fn\n") + c.Body +
              "\n@@top2\n");
    run.Frame();
    ASSERT_EQ(run.State(), ssClick);
    // True for every body here, including the ones that raise an error. The later call naming two
    // absent labels returns false.
    EXPECT_TRUE(run.S->RunFunction(u"@@fn", u"", nullptr, true));
    // Whatever happened inside, the caller is back on its own statement.
    EXPECT_EQ(run.S->Thread.Count(), 1) << c.Name;
    EXPECT_EQ(run.State(), ssClick) << c.Name;
    if (c.Error) {
      EXPECT_TRUE(run.HasError(c.Error)) << c.Name << run.Errors.Text();
    } else {
      EXPECT_FALSE(run.Errors.Flag) << c.Name;
      EXPECT_EQ(run.Int(u"r"), 5);
    }
    // Errors are cleared so that the click check that follows depends only on the resumed script.
    run.Errors.Clear();
    run.Keys.push_back({u"keyclick", u"", u"", u"", 0});
    run.Frame();
    // The click wait resumes and runs after=1, which shows the caller's place survived the
    // function call.
    EXPECT_EQ(run.Int(u"after"), 1) << c.Name << run.Errors.Text();
    EXPECT_FALSE(run.S->RunFunction(u"@@absent", u"@@alsoabsent", nullptr, true));
  }
}

TEST(KelScriptTest, TsubPassesValuesNotText) {
  TScriptRunner run;
  // typed holds text that contains a \cal statement. If \tsub passed it as text, x=9 would run.
  run.Start("@@top\n\\gvar,int,x\n\\gvar,str,got,typed\n\\cal,typed=\"a\\\\cal,x=9\"\n\\tsub,@@f,typed\n"
            "\\cal,x=x+ResultInt[0]*100\n\\go,@@done\n@@f\n\\cal,got=ParamStr[0]\n\\ret\n@@done\n");
  run.Frames(2);
  EXPECT_FALSE(run.Errors.Flag) << run.Errors.Text();
  // x is 0 plus ResultInt[0]*100, with ResultInt[0] reading 1 after \tsub. x never became 9.
  EXPECT_EQ(run.Int(u"x"), 100);
  // The callee receives the string exactly as stored.
  EXPECT_EQ(run.Str(u"got"), "a\\\\cal,x=9");
}

// ---------------------------------------------------------------- play modes and keys

TEST(KelScriptTest, SkipModePassesWaitsButNotStop) {
  TScriptRunner run;
  run.Start("@@top\n\\gvar,int,r\n\\clk\n\\cal,r=1\n\\wait,100000\n\\cal,r=2\n\\msg\n"
            "\\cal,r=3\n\\stop,@@ev,0\n\\cal,r=4\n@@ev\n\\ret\n");
  // Clearing every lock lets the skip mode take effect.
  run.S->GameData.Lock = 0;
  run.S->SetPlayMode(spFastSkip);
  run.Frames(8);
  // Fast skip passes \clk, \wait and \msg, so r reaches 3. It halts at \stop, and r=4 never runs.
  EXPECT_EQ(run.Int(u"r"), 3) << run.Errors.Text();
  EXPECT_EQ(run.State(), ssStop);
}

TEST(KelScriptTest, LockedSkipModeEnds) {
  TScriptRunner run;
  run.Start("@@top\n\\clk\n");
  // With the locks still set, skip mode falls back to spNormal at the next frame, and the click
  // wait stays.
  run.S->SetPlayMode(spSkip);  // every lock is set after Init
  run.Frame();
  EXPECT_EQ(run.S->PlayMode(), spNormal);
  EXPECT_EQ(run.State(), ssClick);
}

TEST(KelScriptTest, AutoModeClicksWhenItsTimerRunsOut) {
  TScriptRunner run;
  const int32_t clickTime = 100;
  // The host supplies 100 ms as the auto-mode click time. Make rebuilds the interpreter to pick it
  // up.
  run.Host.AutoPlayClickTime = &clickTime;
  run.Make();
  run.Start("@@top\n\\gvar,int,r\n\\clk\n\\cal,r=1\n");
  run.S->GameData.Lock = 0;
  run.S->SetPlayMode(spAuto);
  run.Frame(16);  // the wait starts and adds 100 ms to the auto timer
  // Five more 16 ms frames add 80 ms, short of 100. Three more add 48 ms and pass it.
  run.Frames(5, 16);
  EXPECT_EQ(run.Int(u"r"), 0);
  run.Frames(3, 16);
  EXPECT_EQ(run.Int(u"r"), 1);
}

TEST(KelScriptTest, KeysRaiseRequestsOnlyWhenUnlocked) {
  struct TCase {
    const char* Kind;
    int32_t Lock;
    uint8_t Expected;
  };
  // Menu and save requests obey their locks. formclose and exit are raised even when locked.
  // sceneskipload and unknown kinds raise nothing.
  const TCase cases[] = {
      {"menu", TScriptModuleData::AllLocks, seNone}, {"menu", 0, seMenu},
      {"save", lkLoad, seSave},                      {"save", lkSave, seNone},
      {"formclose", TScriptModuleData::AllLocks, seFormClose},
      {"exit", lkMenu, seExit},                      {"scenereturn", 0, seSceneReturn},
      {"sceneskipload", 0, seNone},                  {"unknownkind", 0, seNone},
  };
  for (const TCase& c : cases) {
    TScriptRunner run;
    run.Start("@@top\n\\clk\n");
    run.Frame();
    run.S->GameData.Lock = c.Lock;
    // The third field, "@@!label", comes back as ErrorStr when a request is raised.
    run.Keys.push_back({kel::Utf8ToUtf16(c.Kind), u"", u"@@!label", u"", 0});
    run.Frame();
    EXPECT_EQ(run.S->ErrorCode(), c.Expected) << c.Kind;
    if (c.Expected != seNone) {
      EXPECT_EQ(run.S->ErrorStr(), u"@@!label");
    }
  }
}

TEST(KelScriptTest, SelfKeyCallsItsLabelWithoutRequest) {
  TScriptRunner run;
  run.Start("@@top\n\\gvar,int,r\n\\clk\n\\go,@@top\n@@key\n\\cal,r=r+1\n\\ret\n");
  run.Frame();
  // A key aimed at "Self" calls its label like a routine: r rises by one, no request is raised,
  // and the click wait continues.
  run.Keys.push_back({u"menu", u"Self", u"@@key", u"", 0});
  run.Frame();
  EXPECT_EQ(run.S->ErrorCode(), seNone);
  EXPECT_EQ(run.Int(u"r"), 1) << run.Errors.Text();
  EXPECT_EQ(run.State(), ssClick);
}

TEST(KelScriptTest, CursorMotionFollowsTheWait) {
  struct TCase {
    const char* Statement;
    TScriptPlayMode Mode;
    const char16_t* Motion;
  };
  const TCase cases[] = {
      {"\\wait,1000", spNormal, u"*OnWait"}, {"\\wait,1000", spAuto, u"*Default"},
      {"\\clk", spNormal, u"*OnClick"},      {"\\clk", spAuto, u"*OnAuto"},
      {"\\clk,500", spNormal, u"*Default"},  {"\\btn", spSkip, u"*OnButton"},
      {"\\cal,1", spNormal, u"*Default"},
  };
  for (const TCase& c : cases) {
    TScriptRunner run;
    // The second statement, a timed \clk, gives the \cal,1 case a timed click wait to stop at,
    // which shows *Default.
    run.Start(std::string("@@top\n") + c.Statement + "\n\\clk,100000\n");
    run.Frame();
    // The mode is changed after the frame, so CursorMotion follows the current mode for the wait
    // already reached.
    run.S->SetPlayMode(c.Mode);
    EXPECT_EQ(run.S->CursorMotion(), c.Motion) << c.Statement;
  }
}

TEST(KelScriptTest, DebugSkipClicksThroughUpToItsLine) {
  TScriptRunner run;
  // Line 7 of the file is the second '\\clk' after "@@later".
  run.Start("@@top\n\\gvar,int,r\n\\clk\n\\cal,r=1\n@@later\n\\clk\n\\cal,r=2\n\\clk\n\\cal,r=3\n");
  run.Frame();
  // 0 names no line a debug skip can target, so SetDebugSkip returns false.
  EXPECT_FALSE(run.S->SetDebugSkip(0));  // no such line
  ASSERT_TRUE(run.S->SetDebugSkip(7));
  // The skip clicks through the first \clk and stops at its target \clk with r at 2. The skip then
  // turns itself off and the normal click wait takes over.
  run.Frames(4);
  EXPECT_EQ(run.Int(u"r"), 2);
  EXPECT_FALSE(run.S->DebugSkip());
  EXPECT_EQ(run.State(), ssClick);
}

TEST(KelScriptTest, ThreadRequest) {
  // \thrd,0 requests the game thread, 1 the system thread, and 2 requests nothing.
  for (const auto& [n, code] : {std::pair{0, seGameThread}, std::pair{1, seSystemThread}, std::pair{2, seNone}}) {
    TScriptRunner run;
    run.Start("@@top\n\\thrd," + std::to_string(n) + ",@@!menu\n\\clk\n");
    run.Frame();
    EXPECT_EQ(run.S->ErrorCode(), code) << n;
  }
}

// ---------------------------------------------------------------- saves

TEST(KelScriptTest, SaveInTheMiddleOfAWaitContinuesIdentically) {
  // The loop calls @@w three times with n. Each call's local mine is n+1 and is added after a 100
  // ms wait, so r ends at 1+2+3+1000 = 1006.
  const char* script =
      "@@top\n\\gvar,int,n,r\n\\for,n=0,n<3,n++\n\\sub,@@w,self,n\n\\end\n\\cal,r=r+1000\n\\go,@@end\n"
      "@@w\n\\var,int,mine\n\\cal,mine=ParamInt[0]+1\n\\wait,100\n\\cal,r=r+mine\n\\ret\n@@end\n";
  TScriptRunner a;
  a.Start(script);
  // Nine 16 ms frames end inside the second call's wait, so the save holds a nested routine with
  // its own local.
  a.Frames(9);  // inside the second call's wait
  ASSERT_EQ(a.State(), ssWait);
  TMemoryStream saved;
  ASSERT_TRUE(a.S->SaveToStream(saved));

  TScriptRunner b;
  // b gets the same text under main.s, the file name Start uses (SelfFileName reads main.s), and
  // is never started, so all of its state comes from the load.
  b.AddFile(u"main.s", std::string(script));
  b.Make();
  // Rewinds the stream so that loading reads from the start of what was saved.
  saved.Seek(0);
  ASSERT_TRUE(b.S->LoadFromStream(saved)) << b.Errors.Text();
  for (int i = 0; i < 30; ++i) {
    a.Frame();
    b.Frame();
    // Both interpreters advance in lockstep, so any divergence is caught at the frame where it
    // first appears.
    ASSERT_EQ(a.Int(u"r"), b.Int(u"r")) << "frame " << i;
    ASSERT_EQ(a.State(), b.State());
  }
  EXPECT_EQ(b.Int(u"r"), 1006);
  EXPECT_FALSE(b.Errors.Flag) << b.Errors.Text();
}

TEST(KelScriptTest, DamagedSaveLeavesTheInterpreterAsItWas) {
  TScriptRunner a;
  a.Start("@@top\n\\gvar,int,r\n\\cal,r=5\n\\wait,1000\n\\cal,r=6\n");
  a.Frame();
  TMemoryStream saved;
  ASSERT_TRUE(a.S->SaveToStream(saved));

  TScriptRunner b;
  b.AddFile(u"main.s", "@@top\n\\gvar,int,r,mine\n\\cal,mine=42\n\\clk\n");
  // b runs a different script in which mine=42 and a click wait mark its own state.
  b.Start("@@top\n\\gvar,int,r,mine\n\\cal,mine=42\n\\clk\n");
  b.Frame();
  const size_t size = saved.Size();
  // Truncations at the start, at 9 bytes, at a third, at a half and one byte short of the end.
  for (size_t cut : {size_t(0), size_t(9), size / 3, size / 2, size - 1}) {
    TMemoryStream damaged(TBytes(saved.Data().begin(), saved.Data().begin() + std::ptrdiff_t(cut)));
    EXPECT_FALSE(b.S->LoadFromStream(damaged)) << cut;
    EXPECT_EQ(b.Int(u"mine"), 42) << cut;
    EXPECT_EQ(b.State(), ssClick) << cut;
  }
  b.Keys.push_back({u"keyclick", u"", u"", u"", 0});
  b.Frame();
  // After every failed load, b still runs its own script: a click ends it.
  EXPECT_TRUE(b.S->IsEOF());
}

// ---------------------------------------------------------------- global commands

struct TCommandCase {
  // Each statement may be several lines, since it is pasted in as it stands.
  const char* Statement;  // run with r (int) and s (str) declared
  const char* Expr;       // evaluated afterwards
  const char* Expected;   // its text
};

class CommandTest : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(CommandTest, Result) {
  const TCommandCase& c = GetParam();
  TScriptRunner run;
  run.Start(std::string("@@top\n\\gvar,int,r\n\\gvar,str,s\n") + c.Statement + "\n");
  run.Frame();
  EXPECT_FALSE(run.Errors.Flag) << run.Errors.Text();
  // Str evaluates Expr and returns its value as text, so integer results are compared as decimal
  // strings.
  EXPECT_EQ(run.Str(kel::Utf8ToUtf16(c.Expr)), c.Expected) << c.Statement;
}

// Examples: \pos finds "B" in "abc" at 2, so matching ignores case and counts from 1. \rep
// replaces only the first "a". \div counts the empty piece, giving 4. \bmat with index 1 returns
// the second match, 22. \cal evaluates left to right: 1, 2, then 20.
const TCommandCase kCommandCases[] = {
    {"\\len,\"abc\"", "ResultInt[0]", "3"},
    {"\\pos,\"B\",\"abc\"", "ResultInt[0]", "2"},
    {"\\cpy,\"abcdef\",3,2", "ResultStr[0]", "cd"},
    {"\\copy,\"abcdef\",0,0", "ResultStr[0]", "abcdef"},
    {"\\upc,\"aBc\"", "ResultStr[0]", "ABC"},
    {"\\rep,\"aXa\",\"a\",\"ba\"", "ResultStr[0]", "baXa"},
    {"\\div,\",\",\"1,2,,3\"", "ResultInt[0]", "4"},
    {"\\div,\",\",\"7,x\",0,0,-1", "ResultInt[0]+ResultInt[1]*10+ResultInt[2]", "-4"},
    {"\\fmt,\"%03d\",7,\"<%s>\",\"x\"", "ResultStr[0]", "007<x>"},
    {"\\fmt,\"%n\",7", "ResultStr[0]", ""},
    {"\\stid,\"42\",5", "ResultInt[0]", "42"},
    {"\\stid,\"4x\",5", "ResultInt[0]", "5"},
    {"\\bmat,\"a1b22\",\"[0-9]+\",1", "ResultStr[1]", "22"},
    {"\\bspl,\"a,b;c\",\"[,;]\"", "ResultInt[0]", "3"},
    {"\\bsub,\"[0-9]\",\"#\",\"a1b2\"", "ResultStr[0]", "a#b#"},
    {"\\cal,r=1,r++,r=r*10", "r", "20"},
    {"\\vexs,ResultInt", "ResultInt[0]", "1"},
    {"\\vexs,nothing", "ResultInt[0]", "0"},
    {"\\var,int,a[3,4]\n\\garr,a", "ResultInt[0]*10+ResultInt[1]", "43"},  // the last index is the first
    {"\\var,int,a[2]\n\\sarr,a[5]\n\\garr,a", "ResultInt[0]", "5"},
    {"\\cal,r=3\n\\init,r", "r", "0"},
    {"\\var,str,t\n\\del,t\n\\vexs,t", "ResultInt[0]", "0"},
    {"\\var,int,a,b\n\\cal,a=1,b=2\n\\swap,a,b", "a*10+b", "21"},
    {"\\exop,\"\\\\cal, r = 4 \\\\cal,r=r+1\"", "r", "5"},
    {"\\lexs,@@top", "ResultInt[0]", "1"},
    {"\\lexs,\"@@none\"", "ResultInt[0]", "0"},
    {"\\scp,\"SYS\",\"\",dat", "\"x\"", "x"},
    {"\\skip,40\n\\zero\n\\dbrk\n\\dout,1", "1", "1"},
    {"\\cal,s=SelfFileName", "s", "main.s"},
    {"\\cal,s=SelfThreadName", "s", "game"},
    {"\\cal,s=#quot", "s", "\""},
};

// No name generator is given, so these cases are numbered.
INSTANTIATE_TEST_SUITE_P(Script, CommandTest, ::testing::ValuesIn(kCommandCases));

TEST(KelScriptTest, CommandErrors) {
  // The last case shows that \derr reports its own text as the error key.
  const std::pair<const char*, const char*> cases[] = {
      {"\\svar,img,p", "script_shardobjectcreate"},
      {"\\var,int,r", "script_valueentryerror"},
      {"\\svar,int,r", "script_valueentryerror"},
      {"\\cal,nothing+1", "script_calcerror"},
      {"\\stid,5", "script_valuetypestring"},
      {"\\swap,r,s", "script_swapobjecterror"},
      {"\\bmat,\"a\",\"(\"", "script_regexperror"},
      {"\\scp,1", "script_unobjectscope"},
      {"\\var,img,p", "script_calccreateobjecterror"},
      {"\\derr,\"own message\"", "own message"},
  };
  for (const auto& [statement, key] : cases) {
    TScriptRunner run;
    // r and s are declared first, so the repeated declarations and \swap of an int with a str have
    // existing targets.
    run.Start(std::string("@@top\n\\gvar,int,r\n\\gvar,str,s\n") + statement + "\n");
    run.Frame();
    EXPECT_TRUE(run.HasError(key)) << statement << "\n" << run.Errors.Text();
  }
}

// System variables come back with the system data before the game
// declares them: declaring one again keeps it and its value.
TEST(KelScriptTest, SystemVariableDeclaredAgainIsKept) {
  TScriptRunner run;
  // sv is declared twice. The second declaration keeps 7 and adds no error line.
  run.Start("@@top\n\\svar,int,sv\n\\cal,sv=7\n\\svar,int,sv\n");
  run.Frame();
  EXPECT_EQ(run.Int(u"sv"), 7);
  EXPECT_TRUE(run.Errors.Lines.empty()) << run.Errors.Text();
}

TEST(KelScriptTest, ErrorReportShowsEvaluatedArgumentsOnce) {
  TScriptRunner run;
  // \stid is given the int r++ where it expects a string, which raises an error whose report lists
  // the arguments.
  run.Start("@@top\n\\gvar,int,r\n\\stid,r++\n");
  run.Frame();
  // The report reuses the value already evaluated, so r++ ran only once.
  EXPECT_EQ(run.Int(u"r"), 1);  // evaluated once, not again for the report
  const std::string text = run.Errors.Text();
  EXPECT_NE(text.find("script:\\stid,r++"), std::string::npos) << text;
  EXPECT_NE(text.find("param:1"), std::string::npos) << text;
}

// The system interpreter shares system variables and reaches the game
// interpreter's variables through '\srct', '\vget' and '\vset'.
TEST(KelScriptTest, AttachedInterpreters) {
  TScriptRunner game;
  game.Start("@@top\n\\svar,int,shared\n\\gvar,int,g\n\\cal,shared=3,g=4\n\\clk\n");
  game.Frame();
  TScriptRunner sys;
  // The system runner shares the game runner's files and is named SystemThread.
  sys.Host.Files = &game.Files;
  sys.Make(u"SystemThread");
  sys.S->Attach(game.S.get());
  // Statements are run back to back without line breaks. mine=g*10 gives 40, shared becomes 3+1=4,
  // and g is set to 40+4=44. \srct,1 makes the later declaration of fromsys land in the game
  // interpreter.
  sys.S->DecodeText(u"\\gvar,int,mine\\vget,mine,g*10\\cal,shared=shared+1\\vset,g,mine+shared\\srct,1"
                    u"\\gvar,int,fromsys");
  EXPECT_FALSE(sys.Errors.Flag) << sys.Errors.Text();
  EXPECT_EQ(sys.Int(u"mine"), 40);
  EXPECT_EQ(game.Int(u"shared"), 4);
  EXPECT_EQ(game.Int(u"g"), 44);
  // fromsys is a global in the game interpreter, not in the system one.
  EXPECT_EQ(game.S->SC.CheckValue(u"fromsys", 0), ptGlobal);
  EXPECT_EQ(sys.Str(u"SelfThreadName"), "system");
}

}  // namespace
}  // namespace kel
