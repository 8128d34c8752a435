#include <gtest/gtest.h>

#include <QColor>
#include <memory>

#include "components/qrmt_queuegrid.h"

using namespace qrmt;

namespace {

std::unique_ptr<TCountQueueItem> Item(const std::string& path, const std::string& name, int64_t size, double date) {
  auto item = std::make_unique<TCountQueueItem>();
  item->Path = path;
  item->FileName = name;
  item->Size = size;
  item->SizeText = std::to_string(size);
  item->Date = date;
  item->DateText = std::to_string(date);
  return item;
}

QStringList Names(const TCountQueueModel& m) {
  QStringList names;
  for (int r = 0; r < m.rowCount(); ++r) names << m.index(r, 0).data().toString();
  return names;
}

}  // namespace

TEST(CountQueueModel, IndexFollowsAppendsRemovalsAndClear) {
  TCountQueueModel m;
  m.Append(Item("/a/", "x.c", 1, 1));
  m.Append(Item("/a/", "X.c", 1, 1));
  EXPECT_TRUE(m.Contains("/a/x.c"));
  EXPECT_TRUE(m.Contains("/a/X.c"));
  EXPECT_FALSE(m.Contains("/a/x.C"));
  EXPECT_EQ(m.rowCount(), 0);  // not shown before the flush
  EXPECT_EQ(m.Count(), 2);
  m.Flush();
  EXPECT_EQ(Names(m), (QStringList{"/a/x.c", "/a/X.c"}));
  m.RemoveRows({0, 0, 7});
  EXPECT_FALSE(m.Contains("/a/x.c"));
  EXPECT_EQ(Names(m), QStringList{"/a/X.c"});
  // Many rows at once take the other path; the index stays in step.
  for (int i = 0; i < 200; ++i) m.Append(Item("/b/", std::to_string(i) + ".c", i, i));
  std::vector<int> even;
  for (int r = 1; r <= 200; r += 2) even.push_back(r);
  m.RemoveRows(even);
  EXPECT_EQ(m.Count(), 101);
  EXPECT_FALSE(m.Contains("/b/0.c"));
  EXPECT_TRUE(m.Contains("/b/1.c"));
  m.Clear();
  EXPECT_FALSE(m.Contains("/a/X.c"));
  EXPECT_EQ(m.rowCount(), 0);
}

// The index keys rows by folder and name joined: where the two meet plays no
// part, and names of one length that differ anywhere stay apart.
TEST(CountQueueModel, TheIndexComparesJoinedNames) {
  TCountQueueModel m;
  m.Append(Item("/a/b", "c.c", 1, 1));
  m.Append(Item("/a/", "bc.d", 1, 1));
  m.Append(Item("/z/", "bc.c", 1, 1));
  EXPECT_TRUE(m.Contains("/a/bc.c"));
  EXPECT_TRUE(m.Contains("/a/bc.d"));
  EXPECT_FALSE(m.Contains("/a/bc.e"));
  EXPECT_FALSE(m.Contains("/a/bc"));
  m.Flush();
  m.RemoveRows({0});
  EXPECT_FALSE(m.Contains("/a/bc.c"));
  EXPECT_TRUE(m.Contains("/a/bc.d"));
  EXPECT_TRUE(m.Contains("/z/bc.c"));
  // A row of the same joined name from another split is the same file.
  m.Append(Item("/a/", "bc.c", 1, 1));
  EXPECT_TRUE(m.Contains("/a/bc.c"));
  m.Flush();
  m.RemoveRows({2});
  EXPECT_FALSE(m.Contains("/a/bc.c"));
  EXPECT_TRUE(m.Contains("/a/bc.d"));
}

// The index over thousands of rows: removals in bulk and one by one, rows
// added again, and a second row of a name already in, whose removal leaves
// the first one found.
TEST(CountQueueModel, TheIndexFollowsBulkRemovalsAndRowsAddedAgain) {
  TCountQueueModel m;
  const int n = 5000;
  auto name = [](int i) { return "/t/" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".c"; };
  for (int i = 0; i < n; ++i)
    m.Append(Item("/t/" + std::to_string(i % 50) + "/", "f" + std::to_string(i) + ".c", 1, 1));
  m.Flush();
  std::vector<int> odd;
  for (int r = 1; r < n; r += 2) odd.push_back(r);
  m.RemoveRows(odd);
  for (int i = 0; i < n; ++i) ASSERT_EQ(m.Contains(name(i)), i % 2 == 0) << i;
  // One by one from the front: the rows left are 0, 2, 4, ...
  for (int k = 0; k < 1000; ++k) m.RemoveRows({0});
  for (int i = 0; i < n; ++i) ASSERT_EQ(m.Contains(name(i)), i % 2 == 0 && i >= 2000) << i;
  for (int i = 0; i < 2000; ++i)
    m.Append(Item("/t/" + std::to_string(i % 50) + "/", "f" + std::to_string(i) + ".c", 1, 1));
  for (int i = 0; i < n; ++i) ASSERT_EQ(m.Contains(name(i)), i < 2000 || i % 2 == 0) << i;
  // A second row of the same name (the view never adds one; a caller may).
  m.Append(Item("/t/7/", "f7.c", 1, 1));
  m.Flush();
  m.RemoveRows({m.Count() - 1});
  EXPECT_TRUE(m.Contains("/t/7/f7.c"));
  m.Clear();
  EXPECT_FALSE(m.Contains(name(2)));
  m.Append(Item("/t/2/", "f2.c", 1, 1));
  EXPECT_TRUE(m.Contains(name(2)));
}

// Rows of one folder share its text with the row before, and so do equal
// date texts; a row with another text between them starts one of its own.
TEST(CountQueueModel, RowsShareTheFolderAndDateTextsOfTheRowBefore) {
  TCountQueueModel m;
  m.Append(Item("/src/module/", "a.c", 1, 45000.5));
  m.Append(Item("/src/module/", "b.c", 1, 45000.5));
  m.Append(Item("/src/other/", "c.c", 1, 45001.5));
  m.Append(Item("/src/other/", "d.c", 1, 45000.5));
  EXPECT_TRUE(m.Item(0).Path.SharesWith(m.Item(1).Path));
  EXPECT_FALSE(m.Item(1).Path.SharesWith(m.Item(2).Path));
  EXPECT_TRUE(m.Item(2).Path.SharesWith(m.Item(3).Path));
  EXPECT_TRUE(m.Item(0).DateText.SharesWith(m.Item(1).DateText));
  EXPECT_FALSE(m.Item(2).DateText.SharesWith(m.Item(3).DateText));
  EXPECT_EQ(m.Item(3).DateText, m.Item(0).DateText);
  m.Flush();
  EXPECT_EQ(Names(m), (QStringList{"/src/module/a.c", "/src/module/b.c", "/src/other/c.c", "/src/other/d.c"}));
  m.RemoveRows({0, 2});
  EXPECT_EQ(Names(m), (QStringList{"/src/module/b.c", "/src/other/d.c"}));
}

TEST(CountQueueModel, HeaderClicksCycleAndColourTheSortColumn) {
  TCountQueueModel m;
  m.Append(Item("/p/", "b.c", 30, 100.0));
  m.Append(Item("/p/", "A.c", 10, 101.5));
  m.Append(Item("/p/", "c.c", 20, 99.0));
  m.Flush();
  m.HeaderClick(TCountQueueModel::cqSize);
  EXPECT_EQ(Names(m), (QStringList{"/p/A.c", "/p/c.c", "/p/b.c"}));
  EXPECT_EQ(m.index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF7, 0xF7, 0xF7));
  EXPECT_FALSE(m.index(0, 0).data(Qt::BackgroundRole).isValid());
  m.HeaderClick(TCountQueueModel::cqSize);
  EXPECT_EQ(Names(m), (QStringList{"/p/b.c", "/p/c.c", "/p/A.c"}));
  m.HeaderClick(TCountQueueModel::cqFileName);  // letter case folded
  EXPECT_EQ(Names(m), (QStringList{"/p/A.c", "/p/b.c", "/p/c.c"}));
  EXPECT_EQ(m.SortOrder(), Qt::AscendingOrder);
  EXPECT_FALSE(m.index(0, 1).data(Qt::BackgroundRole).isValid());
  // Rows added later go to the end.
  m.Append(Item("/p/", "0.c", 1, 1));
  m.Flush();
  EXPECT_EQ(Names(m).back(), "/p/0.c");
}

TEST(CountQueueModel, ModifiedComparesWholeDays) {
  const auto a = Item("/", "a", 0, 45000.0);
  const struct {
    double other;
    int sign;
  } cases[] = {{45000.0 + 23.0 / 24, 0}, {45000.0 - 23.0 / 24, 0}, {45001.0, -1}, {44998.9, 1}};
  for (const auto& c : cases) {
    const auto b = Item("/", "b", 0, c.other);
    const int got = TCountQueueModel::CompareRows(*a, *b, TCountQueueModel::cqModified);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.other;
  }
}
