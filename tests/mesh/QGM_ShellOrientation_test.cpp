// The orientation sets and the shells' area decision shared by the mesh's unification by parts
// and the boolean workbench's compact operands.
#include "mesh/QGM_ShellOrientation.h"

#include "mesh/QGM_Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

// A plain sequential union-find, for the smallest member of each set.
std::vector<int32_t> SmallestMembers(int32_t count,
                                     const std::vector<std::pair<int32_t, int32_t>>& joins) {
  std::vector<int32_t> parent(static_cast<size_t>(count));
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&parent](int32_t x) {
    while (parent[static_cast<size_t>(x)] != x) {
      int32_t& up = parent[static_cast<size_t>(x)];
      up = parent[static_cast<size_t>(up)];
      x = up;
    }
    return x;
  };
  for (const auto& [a, b] : joins) parent[static_cast<size_t>(find(a))] = find(b);
  std::vector<int32_t> smallest(static_cast<size_t>(count), count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t& s = smallest[static_cast<size_t>(find(i))];
    s = std::min(s, i);
  }
  std::vector<int32_t> result(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    result[static_cast<size_t>(i)] = smallest[static_cast<size_t>(find(i))];
  return result;
}

}  // namespace

TEST(QGM_ShellOrientation, JoinsOnThePassThreadsLeaveTheSmallestMemberAsRoot) {
  constexpr int32_t count = 200000;
  std::mt19937 random(72);
  std::uniform_int_distribution<int32_t> member(0, count - 1);
  // Enough joins for several pass threads.
  std::vector<std::pair<int32_t, int32_t>> joins(150000);
  for (auto& join : joins) join = {member(random), member(random)};
  TSmallestRootSets sets(count);
  QGM_ForEachPassRange(static_cast<int32_t>(joins.size()), [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i)
      sets.Join(joins[static_cast<size_t>(i)].first, joins[static_cast<size_t>(i)].second);
  });
  const std::vector<int32_t> expected = SmallestMembers(count, joins);
  for (int32_t i = 0; i < count; ++i)
    ASSERT_EQ(sets.Find(i), expected[static_cast<size_t>(i)]) << "member " << i;
}

TEST(QGM_ShellOrientation, FaceClassesFollowTheAgreementsAcrossEdges) {
  // Faces 0-1-2 in a strip (0 and 1 agree, 1 and 2 do not), face 3 alone, and faces 4, 5, 6 in
  // a ring where no two agree, which no choice of orientations can make consistent.
  TSmallestRootSets sets(2 * 7);
  sets.JoinFaces(0, 1, true);
  sets.JoinFaces(1, 2, false);
  sets.JoinFaces(4, 5, false);
  sets.JoinFaces(5, 6, false);
  sets.JoinFaces(4, 6, false);
  struct Case {
    int32_t Face;
    int32_t First;
    int8_t SameAsFirst;
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 0}, {3, 3, 1},
                        {4, 4, -1}, {5, 4, -1}, {6, 4, -1}};
  for (const Case& c : cases) {
    int32_t first = -2;
    int8_t same = -2;
    sets.GetFaceClass(c.Face, first, same);
    EXPECT_EQ(first, c.First) << "face " << c.Face;
    EXPECT_EQ(same, c.SameAsFirst) << "face " << c.Face;
  }
}

TEST(QGM_ShellOrientation, ShellsAreDecidedOnlyBeyondTheRoundingMargins) {
  struct Case {
    const char* Name;
    std::vector<float> Same;
    std::vector<float> Opposite;
    int32_t FlipClass;
  };
  const Case cases[] = {
      {"first orientation smaller", {1.0f, 1.0f}, {3.0f}, 1},
      {"opposite orientation smaller", {3.0f}, {1.0f, 1.0f}, 2},
      {"no opposite faces", {1.0f}, {}, 2},
      {"apart by a few single units", {1.0f}, {1.000001f}, 1},
      // The margins scale with the areas: tiny faces are told apart as well.
      {"small areas", {1e-7f}, {1.5e-7f}, 1},
      {"equal sums", {2.0f}, {2.0f}, 0},
      {"within a single unit", {1.0f, 1.0f}, {2.0f, 1e-8f}, 0},
      // Two single sums may each be off by about half a unit of 2: one unit apart is too close.
      {"one unit apart", {1.0f, 1.0f}, {std::nextafter(2.0f, 3.0f)}, 0},
      {"negative areas", {-1.0f}, {-3.0f}, 2},
  };
  for (const Case& c : cases) {
    TShellAreaSums shell;
    for (const float area : c.Same) shell.Add(1, area);
    for (const float area : c.Opposite) shell.Add(0, area);
    EXPECT_EQ(shell.Decide(), c.FlipClass != 0) << c.Name;
    EXPECT_EQ(shell.FlipClass, c.FlipClass) << c.Name;
  }
}

TEST(QGM_ShellOrientation, AShellThatCannotBeOrientedStaysUndecided) {
  TShellAreaSums shell;
  shell.Add(1, 1.0f);
  shell.Add(-1, 5.0f);
  shell.Add(0, 10.0f);
  EXPECT_FALSE(shell.Orientable);
  EXPECT_FALSE(shell.Decide());
  EXPECT_EQ(shell.FlipClass, 0);
}
