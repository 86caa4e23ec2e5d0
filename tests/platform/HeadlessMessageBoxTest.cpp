/*
 * Checks that HeadlessMessageBox answers every question at once from its preset THeadlessAnswer
 * and records each box it was asked to show, in call order, in Shown.
 */
#include "platform/HeadlessMessageBox.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(HeadlessMessageBoxTest, AnswersWithoutBlocking) {
  struct TCase {
    THeadlessAnswer Answer;
    int Confirm, Choose;
  };
  // Both haNo and haCancel give kIdNo for Confirm and, for Choose, the index passed as the last
  // argument, here 2.
  const TCase cases[] = {
      {THeadlessAnswer::haYes, kIdYes, 0},
      {THeadlessAnswer::haNo, kIdNo, 2},
      {THeadlessAnswer::haCancel, kIdNo, 2},
  };
  const std::vector<std::u16string> buttons{u"Exit", u"Reset", u"Cancel"};
  for (const auto& c : cases) {
    HeadlessMessageBox box(c.Answer);
    EXPECT_EQ(box.Confirm(u"Title", u"Quit?"), c.Confirm);
    EXPECT_EQ(box.Choose(u"Title", u"Close?", buttons, 2), c.Choose);
    // With no buttons there is nothing to pick but the cancel answer.
    EXPECT_EQ(box.Choose(u"Title", u"?", {}, -1), -1);
    box.ShowError(u"Error", u"日本語");
    // Four entries: Confirm, Choose, the empty Choose and ShowError.
    ASSERT_EQ(box.Shown.size(), 4u);
    EXPECT_EQ(box.Shown[1].Buttons, buttons);
    EXPECT_EQ(box.Shown[1].Answer, c.Choose);
    EXPECT_EQ(box.Shown[3].Kind, HeadlessMessageBox::TKind::mkError);
    EXPECT_EQ(box.Shown[3].Text, u"日本語");
  }
}

}  // namespace
}  // namespace kel
