// Integer arithmetic of the evaluator against Node.js: random fully
// bracketed expressions are evaluated here and, rewritten with JavaScript's
// 32-bit operations, by node; every result must agree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/TextUtil.h"
#include "script/KelCalculation.h"

namespace kel {
namespace {

constexpr int kExpressions = 3000;
constexpr int kVariables = 8;

// Builds one expression in both languages at once.  Inside brackets blanks
// are dropped, so "(a - -5)" would read as "a--5" (a decrement of a): every
// leaf with a sign is bracketed.
class TGenerator {
 public:
  explicit TGenerator(uint32_t seed) : FRandom(seed) {}

  std::vector<int32_t> Variables;

  void Expression(int depth, std::string& script, std::string& js) {
    if (depth == 0 || Pick(4) == 0) return Leaf(script, js);
    static const char* const kOps[] = {"*", "/", "%", "+", "-", "<<", ">>", "&", "|", "^"};
    const std::string op = kOps[Pick(10)];
    std::string ls, lj, rs, rj;
    Expression(depth - 1, ls, lj);
    Expression(depth - 1, rs, rj);
    script = "(" + ls + " " + op + " " + rs + ")";
    if (op == "*") js = "Math.imul(" + lj + "," + rj + ")";
    else if (op == "/") js = "D(" + lj + "," + rj + ")";
    else if (op == "%") js = "R(" + lj + "," + rj + ")";
    else if (op == "+" || op == "-") js = "((" + lj + op + rj + ")|0)";
    else if (op == ">>") js = "((" + lj + ">>>" + rj + ")|0)";
    else js = "(" + lj + op + rj + ")";
  }

  int32_t Operand() {
    static const int32_t kSpecial[] = {0, -1, 1, INT_MIN, INT_MAX, 31, 32, 33, -32, 2};
    switch (Pick(3)) {
      case 0: return kSpecial[Pick(10)];
      case 1: return int32_t(Pick(201)) - 100;
      default: return int32_t(FRandom());
    }
  }

 private:
  uint32_t Pick(uint32_t n) { return FRandom() % n; }

  void Leaf(std::string& script, std::string& js) {
    if (Pick(3) == 0) {
      // A variable, maybe negated or inverted.
      const std::string v = "v" + std::to_string(Pick(kVariables));
      switch (Pick(3)) {
        case 0: script = v; js = v; break;
        case 1: script = "(-" + v + ")"; js = "((-" + v + ")|0)"; break;
        default: script = "(^" + v + ")"; js = "(~" + v + ")"; break;
      }
      return;
    }
    const int32_t n = Operand();
    js = "(" + std::to_string(n) + ")";
    if (Pick(5) == 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "$%X", uint32_t(n));
      script = hex;
    } else if (n < 0) {
      script = "(" + std::to_string(n) + ")";
    } else {
      script = std::to_string(n);
    }
  }

  std::mt19937 FRandom;
};

bool NodeAvailable() { return std::system("node --version > /dev/null 2>&1") == 0; }

TEST(ArithmeticNode, AgreesWithJavaScriptInt32) {
  if (!NodeAvailable()) GTEST_SKIP() << "node is not installed";

  TGenerator gen(20240611);
  TKelCalculation calc;
  std::vector<std::string> errors;
  calc.SetErrorEvent([&](std::string_view k, const std::u16string& c) { errors.push_back(std::string(k)); });
  std::string program =
      "function D(a,b){return b===0?0:(a/b)|0}\n"
      "function R(a,b){return b===0?0:(a%b)|0}\n";
  for (int i = 0; i < kVariables; ++i) {
    const int32_t v = gen.Operand();
    const std::u16string name = u"v" + IntToU16(i);
    ASSERT_TRUE(calc.EntryValue(name, u"", 0, vtInteger, ptGlobal, 255, false));
    ASSERT_TRUE(calc.SetValue(name, 0, v));
    program += "const v" + std::to_string(i) + "=" + std::to_string(v) + ";\n";
  }
  program += "const out=[];\n";
  std::vector<std::string> scripts;
  std::vector<int32_t> ours;
  for (int i = 0; i < kExpressions; ++i) {
    std::string script, js;
    gen.Expression(1 + i % 6, script, js);
    const TReturnValue v = calc.Calculation(Utf8ToUtf16(script), 0);
    ASSERT_EQ(v.ValueType(), vtInteger) << script;
    EXPECT_EQ(v.StrValue(), IntToU16(v.IntValue())) << script;
    scripts.push_back(script);
    ours.push_back(v.IntValue());
    program += "out.push(" + js + ");\n";
  }
  program += "console.log(out.join('\\n'));\n";
  ASSERT_TRUE(errors.empty()) << errors[0];

  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kel_arith_" + std::to_string(getpid()) + ".js");
  std::ofstream(file) << program;
  FILE* pipe = popen(("node '" + file.string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  const int status = pclose(pipe);
  std::filesystem::remove(file);
  ASSERT_EQ(status, 0) << output.substr(0, 2000);

  std::vector<std::string> lines;
  for (size_t pos = 0; pos < output.size();) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(pos, end - pos));
    pos = end + 1;
  }
  ASSERT_EQ(lines.size(), ours.size());
  int mismatches = 0;
  for (size_t i = 0; i < ours.size() && mismatches < 10; ++i)
    if (lines[i] != std::to_string(ours[i])) {
      ADD_FAILURE() << scripts[i] << " gives " << ours[i] << ", node " << lines[i];
      ++mismatches;
    }
}

}  // namespace
}  // namespace kel
