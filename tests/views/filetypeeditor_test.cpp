/*
 * Tests drive the file-type editor through its buttons, keys and grid cells, and read back through
 * the fixture's Dialogs record each message, input prompt and file choice it asked for, while
 * queuing the answers those prompts receive. Every test gets a shown editor built in SetUp. When
 * RunModalHook is set, it runs a script against a modal dialog in place of a user. The cases cover
 * the order of OK's checks, mask and comment rows, the round trip of a single format file, Enter
 * inside cell editors, and values a definition text cannot carry, refused both at OK and at load.
 */
#include "views/FileTypeEditor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "app/app_fixture.h"
#include "views/CommentsEditor.h"
#include "views/Modal.h"

using namespace qrmt;
using namespace qrmt::test;

namespace {

// Fixture owning one editor per test; the editor is created after g and destroyed before it.
class EditorTest : public AppTest {
 protected:
  // The editor is shown so that isVisible tells each test whether OK or Cancel closed it.
  void SetUp() override {
    AppTest::SetUp();
    g = std::make_unique<TqrmtGlobal>();
    editor = std::make_unique<TfrmFileTypeEditor>();
    editor->show();
  }
  void TearDown() override {
    // Cleared first, since a test's lambda may capture that test's locals by reference and must
    // not be called once they are gone.
    RunModalHook = nullptr;
    editor.reset();
    g.reset();
    AppTest::TearDown();
  }
  // The name must be the object name of a button inside the editor; findChild searches all
  // descendants.
  void Press(const char* button) { editor->findChild<QPushButton*>(button)->click(); }
  // Texts of every message shown so far, oldest first, so a test can compare the whole sequence or
  // only the last one.
  std::vector<std::string> Told() const {
    std::vector<std::string> t;
    for (const auto& s : Dialogs.Shown) t.push_back(s.Text);
    return t;
  }
  // Builds one comment row from a type, two symbols and a fixed column that defaults to 0.
  static TComment Comment(uint8_t type, const std::string& start, const std::string& stop, uint16_t col = 0) {
    TComment c;
    c.CommentType = type;
    c.StartSymbol = start;
    c.StopSymbol = stop;
    c.FixedCol = col;
    return c;
  }
  std::unique_ptr<TqrmtGlobal> g;
  std::unique_ptr<TfrmFileTypeEditor> editor;
};

}  // namespace

TEST_F(EditorTest, OkValidatesInOrderAndKeepsTheDialogOpen) {
  Press("btnOk");
  // The title is checked first and is refused with a warning, and the dialog stays open.
  EXPECT_EQ(Told(), std::vector<std::string>{"File type title not defined"});
  EXPECT_EQ(Dialogs.Shown[0].Icon, TMsgIcon::Warning);
  EXPECT_TRUE(editor->isVisible());
  // Only an empty title is refused; a single blank passes, and the next check, the extensions,
  // speaks.
  editor->SetTitle(" ");  // blanks count as a title
  Press("btnOk");
  EXPECT_EQ(Told().back(), "Extensions not defined");
  editor->AddMask("*.x", true);
  // A second identical mask passes; OK makes no duplicate check.
  editor->AddMask("*.x", true);  // duplicates are accepted
  // Row 0 (type 0, no stop symbol) passes and row 1 (type 1, no stop symbol) is refused, so the
  // grid's current row becomes 1 and not row 2, which has no symbols at all.
  editor->AddComment(Comment(0, "//", ""));
  editor->AddComment(Comment(1, "/*", ""));
  editor->AddComment(Comment(7, "", ""));
  Press("btnOk");
  EXPECT_EQ(Told().back(), "Start or Stop symbol not defined");
  // The comment check uses an error icon where the title check used a warning.
  EXPECT_EQ(Dialogs.Shown.back().Icon, TMsgIcon::Error);
  EXPECT_EQ(editor->CommentGrid()->currentRow(), 1);
  EXPECT_TRUE(editor->isVisible());
  // Cancel closes without a word, whatever the rows.
  const size_t told = Dialogs.Shown.size();
  Press("btnCancel");
  EXPECT_EQ(Dialogs.Shown.size(), told);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(editor->result(), QDialog::Rejected);
}

TEST_F(EditorTest, MaskRowsThroughButtonsAndKeys) {
  QListWidget* masks = editor->MaskList();
  Press("btnRemoveExtension");
  EXPECT_EQ(Told().back(), "Nothing selected");
  // Answers are used in order: Insert takes "*.pas", the first Add gets an empty string and adds
  // nothing, and the second gets nullopt, a cancelled input, so one row remains.
  Dialogs.InputAnswers = {std::string("*.pas"), std::string(""), std::nullopt};
  QTest::keyClick(masks, Qt::Key_Insert);
  Press("btnAddExtension");  // empty answer: nothing
  Press("btnAddExtension");  // cancelled
  ASSERT_EQ(masks->count(), 1);
  EXPECT_EQ(Dialogs.Inputs[0].Caption, "New Extension");
  EXPECT_EQ(Dialogs.Inputs[0].Prompt, "Type new extension like *.pas");
  // A new mask row starts checked.
  EXPECT_EQ(masks->item(0)->checkState(), Qt::Checked);
  masks->item(0)->setCheckState(Qt::Unchecked);
  masks->setCurrentRow(0);
  Dialogs.InputAnswers = {std::string("*.pp")};
  // Return on the current row opens Edit Extension with the row's text as its starting value; the
  // answer replaces the text and the unchecked state set above stays.
  QTest::keyClick(masks, Qt::Key_Return);
  EXPECT_EQ(Dialogs.Inputs.back().Caption, "Edit Extension");
  EXPECT_EQ(Dialogs.Inputs.back().Value, "*.pas");
  EXPECT_EQ(editor->Masks(), (std::vector<std::pair<std::string, bool>>{{"*.pp", false}}));
  editor->AddMask("*.b", true);
  masks->setCurrentRow(1);
  // Delete removes the current row, the last one, and the selection moves to the row that is now
  // last.
  QTest::keyClick(masks, Qt::Key_Delete);
  ASSERT_EQ(masks->count(), 1);
  EXPECT_EQ(masks->currentRow(), 0);  // the new last row
}

TEST_F(EditorTest, CommentRowsThroughTheCommentDialogAndInPlace) {
  // Add through the dialog; its own check refuses an empty start first.
  RunModalHook = [](QDialog& d) {
    auto& c = dynamic_cast<TfrmCommentsEditor&>(d);
    EXPECT_EQ(c.windowTitle(), "Edit comment");
    c.findChild<QComboBox*>("commentType")->setCurrentIndex(1);
    c.findChild<QLineEdit*>("commentStart")->setText("(*");
    // The comment dialog refuses OK while a type 1 comment has no stop symbol; that refusal is the
    // single message Told holds below.
    c.findChild<QPushButton*>("btnOk")->click();  // no end yet: refused
    EXPECT_TRUE(c.result() != QDialog::Accepted);
    c.findChild<QLineEdit*>("commentEnd")->setText("*)");
    c.findChild<QSpinBox*>("commentFixedColumn")->setValue(250);  // kept within 0..100
    c.findChild<QPushButton*>("btnOk")->click();
    return c.result();
  };
  Press("btnAddComment");
  EXPECT_EQ(Told(), std::vector<std::string>{"Start or Stop symbol not defined"});
  ASSERT_EQ(editor->Comments().size(), 1u);
  const TComment& c = editor->Comments()[0];
  EXPECT_EQ(c.CommentType, 1);
  EXPECT_EQ(c.StartSymbol, "(*");
  EXPECT_EQ(c.StopSymbol, "*)");
  EXPECT_EQ(c.FixedCol, 100);
  QTableWidget* grid = editor->CommentGrid();
  // Type 1 is shown in the grid as "multistring".
  EXPECT_EQ(grid->item(0, 0)->text(), "multistring");
  // In place: -1 in the fixed column is stored in 16 bits.
  grid->item(0, 3)->setText("-1");
  EXPECT_EQ(editor->Comments()[0].FixedCol, 65535);
  EXPECT_EQ(grid->item(0, 3)->text(), "65535");
  // Text that is not a number stores 0.
  grid->item(0, 3)->setText("abc");
  EXPECT_EQ(editor->Comments()[0].FixedCol, 0);
  // A type cell accepts only a known type name; other text is put back to the current name and the
  // type is kept.
  grid->item(0, 0)->setText("other");  // not a type name: unchanged
  EXPECT_EQ(editor->Comments()[0].CommentType, 1);
  EXPECT_EQ(grid->item(0, 0)->text(), "multistring");
  grid->item(0, 1)->setText("{");
  EXPECT_EQ(editor->Comments()[0].StartSymbol, "{");
  // Remove asks first.
  grid->selectRow(0);
  // The Delete key and the Remove button both ask first: the queued No keeps the row, and the Yes
  // removes it along with its grid row.
  Dialogs.Answers = {mrNo};
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(editor->Comments().size(), 1u);
  Dialogs.Answers = {mrYes};
  Press("btnRemoveComment");
  EXPECT_TRUE(editor->Comments().empty());
  EXPECT_EQ(grid->rowCount(), 0);
}

TEST_F(EditorTest, SingleFormatFileRoundTripAndOverwriteQuestion) {
  // An invalid format is not saved: the message, and no file dialog.
  Press("Button1");
  EXPECT_EQ(Told(), std::vector<std::string>{"File type title not defined"});
  EXPECT_TRUE(Dialogs.FileCaptions.empty());
  editor->SetTitle("Tcl");
  editor->AddMask("*.tcl", true);
  editor->AddMask("*.tk", false);
  editor->AddComment(Comment(0, "#", "", 3));
  editor->AddComment(Comment(1, "if 0 {", "}"));
  // The picked name ends in .txt, yet the file is written as saved.qrmtff because the extension is
  // replaced.
  Dialogs.Files = {Root("saved.txt")};
  Press("Button1");
  const std::string file = Root("saved.qrmtff");
  const std::string text = Read(file);
  ASSERT_FALSE(text.empty());
  // The saved text has no trailing newline, and the rfind at position 0 checks only whether the
  // text begins with the three bytes given.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), std::string::npos);
  TFileType back;
  back.ReadFromText(text);
  EXPECT_TRUE(back.Enabled);
  // Saving over it asks; No leaves the file as it was.
  Dialogs.Files = {file};
  // An existing target gets an overwrite question; the queued No leaves the file as it was, even
  // though the title has changed since.
  Dialogs.Answers = {mrNo};
  editor->SetTitle("Changed");
  Press("Button1");
  EXPECT_EQ(Told().back(), "File is exists. Overwrite them?");
  EXPECT_EQ(Read(file), text);
  // Loaded into an empty editor: the same rows.
  TfrmFileTypeEditor fresh;
  Dialogs.Files = {file};
  fresh.loadFileFormatExecute();
  EXPECT_EQ(fresh.Title(), "Tcl");
  EXPECT_EQ(fresh.Masks(), (std::vector<std::pair<std::string, bool>>{{"*.tcl", true}, {"*.tk", false}}));
  ASSERT_EQ(fresh.Comments().size(), 2u);
  EXPECT_EQ(fresh.Comments()[0].StartSymbol, "#");
  EXPECT_EQ(fresh.Comments()[0].FixedCol, 3);
  EXPECT_EQ(fresh.Comments()[1].StopSymbol, "}");
  // A file that cannot be read: told, rows unchanged.
  Dialogs.Files = {Root("none.qrmtff")};
  fresh.loadFileFormatExecute();
  EXPECT_NE(Told().back().find("none.qrmtff"), std::string::npos);
  EXPECT_EQ(fresh.Title(), "Tcl");
}

TEST_F(EditorTest, EnterFinishesAnInPlaceEditAndOpensNothing) {
  editor->AddComment(Comment(1, "(*", "*)"));
  // Makes the editor the active window so that the cell editor opened below receives focus and
  // focusWidget returns it.
  QApplication::setActiveWindow(editor.get());
  QTableWidget* grid = editor->CommentGrid();
  int dialogs = 0;
  // Counts every modal dialog and returns that dialog's result without touching it, so any dialog
  // opened here accepts nothing.
  RunModalHook = [&](QDialog& d) {
    ++dialogs;
    return static_cast<int>(d.result());
  };
  // Start and fixed column through their real cell editors, each ended by
  // Enter as a user ends it.
  const struct {
    int column;
    const char* typed;
    const char* shown;
  } edits[] = {{1, "{", "{"}, {2, "}", "}"}, {3, "-1", "65535"}};
  for (const auto& e : edits) {
    grid->setCurrentCell(0, e.column);
    grid->editItem(grid->item(0, e.column));
    // editItem opens the delegate's editor, which takes focus; the asserts make sure the keys go
    // to that editor and not to the grid.
    QWidget* cell = QApplication::focusWidget();
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell, grid);
    // Ctrl+A selects the existing text, so the typed keys replace it.
    QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cell, e.typed);
    QTest::keyClick(cell, Qt::Key_Return);
    // Lets the committed value reach the comment before the cell is read.
    QApplication::processEvents();
    EXPECT_EQ(grid->item(0, e.column)->text(), e.shown) << e.typed;
  }
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(editor->Comments()[0].StartSymbol, "{");
  EXPECT_EQ(editor->Comments()[0].StopSymbol, "}");
  EXPECT_EQ(editor->Comments()[0].FixedCol, 65535);
  // With no cell editor open, Enter opens Edit.
  grid->setFocus();
  // With focus on the grid and no cell editor open, Return opens the Edit dialog once; the dialog
  // is not accepted, so the start symbol stays.
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(editor->Comments()[0].StartSymbol, "{");
}

TEST_F(EditorTest, ValuesTheDefinitionTextCannotCarryAreRefusedAtOkAndAtLoad) {
  // Each would come back changed or empty at the next start.
  const struct {
    const char* title;
    const char* mask;
    TComment comment;
    const char* field;
    const char* culprit;
  } cases[] = {
      {"Vim script", "*.vim", Comment(0, "\"", ""), "start symbol", "double quote"},
      {"XML", "*.xml", Comment(1, "<!--", "/>"), "stop symbol", "\"/>\""},
      {"a <comments> b", "*.x", Comment(0, "#", ""), "title", "\"<comments>\""},
      {"Odd", "*.\"q", Comment(0, "#", ""), "mask", "double quote"},
  };
  for (const auto& c : cases) {
    // A fresh editor per case, so no row from an earlier case stays behind.
    TfrmFileTypeEditor e;
    e.show();
    e.SetTitle(c.title);
    e.AddMask(c.mask, true);
    e.AddComment(c.comment);
    const size_t told = Dialogs.Shown.size();
    e.findChild<QPushButton*>("btnOk")->click();
    // Exactly one new message per case: the refusal.
    ASSERT_EQ(Dialogs.Shown.size(), told + 1) << c.title;
    const std::string& text = Dialogs.Shown.back().Text;
    EXPECT_NE(text.find(c.field), std::string::npos) << text;
    EXPECT_NE(text.find(c.culprit), std::string::npos) << text;
    EXPECT_TRUE(e.isVisible()) << c.title;  // the user can still mend it
  }
  // A valid format: OK closes.
  editor->SetTitle("C");
  editor->AddMask("*.c", true);
  editor->AddComment(Comment(1, "/*", "*/"));
  Press("btnOk");
  EXPECT_FALSE(editor->isVisible());

  // A format file whose text is 65,536 characters or more is not loaded:
  // the next start would drop it.
  TFileType big;
  big.Title = "Big";
  big.Enabled = true;
  // 1,700 masks from "*.x0" to "*.x1699" make the text long; the assert checks that it reaches at
  // least 65,536 characters.
  for (int i = 0; i < 1700; ++i) {  // about 70 KB of text
    TFileExtension* m = big.Extensions.Add();
    m->Value = "*.x" + std::to_string(i);
    m->Enabled = true;
  }
  ASSERT_GE(big.WriteToText().size(), 65536u);
  Write("big.qrmtff", big.WriteToText());
  TfrmFileTypeEditor fresh;
  Dialogs.Files = {Root("big.qrmtff")};
  fresh.loadFileFormatExecute();
  // The load is refused with a message naming the file and the limit 65535, and no mask is added.
  EXPECT_NE(Told().back().find("big.qrmtff"), std::string::npos) << Told().back();
  EXPECT_NE(Told().back().find("65535"), std::string::npos) << Told().back();
  EXPECT_EQ(fresh.Masks().size(), 0u);
  // Nor one that holds a title with a section tag.
  Write("tag.qrmtff",
        "<filetype title=\"x <extensions> y\" enabled=\"True\"> <extensions> <extension value=\"*.q\" enabled=\"True\" "
        "/> </extensions> <comments>  </comments> </filetype>");
  Dialogs.Files = {Root("tag.qrmtff")};
  fresh.loadFileFormatExecute();
  EXPECT_NE(Told().back().find("title"), std::string::npos) << Told().back();
  EXPECT_EQ(fresh.Masks().size(), 0u);
}
