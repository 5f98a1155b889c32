// The insertion primitive of the compressed-row storage.
#include "fem/yale.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

using fem::cplx;

// A small system with spare capacity; rows given as {column, value} lists.
struct Storage {
  // Row starts ia and column numbers ja are one-based: row r holds positions ia[r-1] to ia[r]-1,
  // so ia.back()-1 is the number of stored entries.
  int n;
  support::LargeVector<std::int32_t> ia, ja;
  support::LargeVector<cplx> avec;
  // Setting every one of the n + 1 row starts to 1 makes an empty matrix, while ja and avec only
  // give spare room for the entries to come.
  Storage(int n_, int capacity) : n(n_), ia(static_cast<std::size_t>(n_) + 1, 1), ja(capacity, 0), avec(capacity) {}
  // add_yale_entry takes the column before the row, and this wrapper puts the row first for the
  // tests.
  void add(int row, int col, cplx v) { fem::add_yale_entry(col, row, v, n, ia, ja, avec); }
  std::vector<std::int32_t> row_starts() const { return {ia.begin(), ia.end()}; }
  // Only the used prefix is compared, so the spare capacity never enters an expectation.
  std::vector<std::int32_t> stored_ja() const { return {ja.begin(), ja.begin() + (ia.back() - 1)}; }
  std::vector<cplx> stored_avec() const { return {avec.begin(), avec.begin() + (ia.back() - 1)}; }
};

TEST(ContribucionYale, FirstEntryOfAnEmptyMatrix) {
  Storage s(3, 10);
  // Row 2 of three gets one entry: row 1 stays empty (1 to 1), row 2 spans position 1, and the
  // later starts become 2.
  s.add(2, 3, {1.5, -2});
  EXPECT_EQ(s.row_starts(), (std::vector<std::int32_t>{1, 1, 2, 2}));
  EXPECT_EQ(s.stored_ja(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(s.stored_avec(), (std::vector<cplx>{{1.5, -2}}));
}

TEST(ContribucionYale, SecondAddAtTheSamePositionAccumulates) {
  Storage s(3, 10);
  s.add(1, 1, {1, 1});
  s.add(2, 2, {2, 0});
  s.add(2, 3, {3, 0});
  // The structure is snapshot before the repeat, to show that a repeated position changes only the
  // value.
  const auto ia = s.ia;
  const auto ja = s.stored_ja();
  s.add(2, 3, {0.25, -4});
  EXPECT_EQ(s.ia, ia);
  EXPECT_EQ(s.stored_ja(), ja);
  // The third slot holds 3 + 0.25 = 3.25 and 0 - 4 = -4.
  EXPECT_EQ(s.stored_avec(), (std::vector<cplx>{{1, 1}, {2, 0}, {3.25, -4}}));
}

TEST(ContribucionYale, EmptyRowBetweenFilledRowsShiftsTheTail) {
  Storage s(4, 20);
  s.add(1, 2, {1, 0});
  s.add(1, 4, {2, 0});
  s.add(3, 1, {3, 0});
  s.add(4, 3, {4, 0});
  s.add(4, 4, {5, 0});
  ASSERT_EQ(s.row_starts(), (std::vector<std::int32_t>{1, 3, 3, 4, 6}));
  // Before this add, row 1 holds positions 1-2, row 2 is empty at 3, row 3 holds 3 and row 4 holds
  // 4-5. The new entry takes position 3, so every later entry moves one place and each later row
  // start grows by one.
  s.add(2, 3, {9, 9});  // row 2 was empty
  EXPECT_EQ(s.row_starts(), (std::vector<std::int32_t>{1, 3, 4, 5, 7}));
  EXPECT_EQ(s.stored_ja(), (std::vector<std::int32_t>{2, 4, 3, 1, 3, 4}));
  EXPECT_EQ(s.stored_avec(), (std::vector<cplx>{{1, 0}, {2, 0}, {9, 9}, {3, 0}, {4, 0}, {5, 0}}));
}

TEST(ContribucionYale, NewColumnGoesToItsSortedPlaceInTheRow) {
  struct Case {
    int col;
    std::vector<std::int32_t> row_ja;  // columns of row 2 afterwards
  };
  const Case cases[] = {{1, {1, 3, 5, 7}}, {4, {3, 4, 5, 7}}, {6, {3, 5, 6, 7}}, {9, {3, 5, 7, 9}}};
  for (const auto& c : cases) {
    Storage s(3, 20);
    s.add(1, 2, {1, 0});
    // The columns arrive out of order but are kept as 3, 5, 7, and each value equals its column.
    for (int col : {5, 3, 7}) s.add(2, col, {double(col), 0});
    s.add(3, 1, {1, 0});
    s.add(2, c.col, {-1, 0});
    // Whatever the column, row 2 grows from three to four entries at positions 2 to 5, so only the
    // start of row 3 and the end move.
    EXPECT_EQ(s.row_starts(), (std::vector<std::int32_t>{1, 2, 6, 7})) << c.col;
    const auto ja = s.stored_ja();
    // Zero-based indices 1 to 4 are row 2. The first and last entries belong to rows 1 and 3,
    // which must stay untouched.
    EXPECT_EQ(std::vector<std::int32_t>(ja.begin() + 1, ja.begin() + 5), c.row_ja) << c.col;
    EXPECT_EQ(ja.front(), 2);
    EXPECT_EQ(ja.back(), 1);
    // the value follows its column
    const auto av = s.stored_avec();
    // Each value equals its column except -1 for the new one, so a value left behind by a shift
    // shows here.
    for (int p = 1; p < 5; ++p) EXPECT_EQ(av[p].real(), ja[p] == c.col ? -1.0 : double(ja[p]));
  }
}

// Many additions in random order, with repeats, against a dense sum: the
// storage must end up as the sorted compressed rows of the dense matrix.
TEST(ContribucionYale, RandomAdditionsGiveTheCompressedRowsOfTheSum) {
  const int n = 17;
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> idx(1, n);
  std::uniform_int_distribution<int> val(-8, 8);
  // A capacity of n * n holds every possible position, so repeats or not, the additions cannot run
  // out of room.
  Storage s(n, n * n);
  std::map<std::pair<int, int>, cplx> dense;
  for (int t = 0; t < 600; ++t) {
    const int r = idx(gen), c = idx(gen);
    const cplx v(val(gen), val(gen));  // small integers: sums are exact in any order
    s.add(r, c, v);
    dense[{r, c}] += v;
  }
  // std::map orders its keys by row and then column, so scanning it row by row gives each row's
  // columns already sorted, as the storage keeps them.
  std::vector<std::int32_t> ia(1, 1), ja;
  std::vector<cplx> av;
  for (int r = 1; r <= n; ++r) {
    for (const auto& [rc, v] : dense)
      if (rc.first == r) {
        ja.push_back(rc.second);
        av.push_back(v);
      }
    // This is the one-based start of the next row, one past the entries counted so far.
    ia.push_back(static_cast<std::int32_t>(ja.size()) + 1);
  }
  EXPECT_EQ(s.row_starts(), ia);
  EXPECT_EQ(s.stored_ja(), ja);
  EXPECT_EQ(s.stored_avec(), av);
}

}  // namespace
