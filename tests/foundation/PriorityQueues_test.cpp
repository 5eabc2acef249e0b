/*
 * Checks two queues that hand out the item with the lowest priority first and remove items by id,
 * and a tree that maps keys through a compare callback. The queues take raw pointers to items the
 * tests own, so an item's storage has to stay put while it is queued. Fixed cases compare the ids
 * a queue hands out with a worked-out order. Random runs mirror each step in a sorted vector, and
 * the tree is mirrored in a std::map. The random engines have fixed seeds, so a failing step comes
 * up again on the next run.
 */
#include "foundation/PriorityQueues.h"

#include "foundation/KorvaneException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// The queue sees an item as a bare void*; the callback from MakeQueue turns it back into this type
// to read the priority.
template <class TPriority>
struct Item {
  TPriority priority;
  int32_t id;
};

// The cast in the callback is unchecked, so a queue made here may only be given addresses of Item
// with the same TPriority.
template <class Queue, class TPriority>
Queue MakeQueue() {
  return Queue([](void* data) { return static_cast<Item<TPriority>*>(data)->priority; });
}

// The ids in the order the queue hands them out; empties the queue.
template <class Queue, class TPriority>
std::vector<int32_t> Drain(Queue& queue) {
  std::vector<int32_t> ids;
  // First gives nullptr on an empty queue, which ends the loop. Remove is told to raise, so an id
  // that First hands out but Remove cannot find throws instead of looping for ever.
  while (auto* item = static_cast<Item<TPriority>*>(queue.First())) {
    ids.push_back(item->id);
    queue.Remove(item->id, true);
  }
  EXPECT_EQ(queue.Count(), 0);
  return ids;
}

TEST(PriorityQueue, EqualPrioritiesGoToTheSmallerId) {
  auto queue = MakeQueue<TPriorityQueue, float>();
  EXPECT_EQ(queue.First(), nullptr);
  Item<float> a{2.0f, 5}, b{2.0f, 3};
  queue.Push(&a, 5);
  // The smaller id goes in second, so a queue that broke ties by order of arrival would fail the
  // check on First.
  queue.Push(&b, 3);
  EXPECT_EQ(queue.Count(), 2);
  EXPECT_EQ(queue.First(), &b);
  queue.Remove(3, true);
  EXPECT_EQ(queue.First(), &a);
}

// Removing an item whose node has two children moves its successor's item into that node:
// the successor's id must still find it.
TEST(PriorityQueue, RemovingANodeWithTwoChildrenKeepsTheMovedIdRemovable) {
  auto queue = MakeQueue<TPriorityQueue, float>();
  Item<float> items[] = {{2.0f, 0}, {1.0f, 1}, {3.0f, 2}};
  // By priority the ids stand in the order 1, 0, 2. Id 0 goes in first and lies between the other
  // two, which makes its node the one with two children and id 2 its successor.
  for (auto& item : items) queue.Push(&item, item.id);
  queue.Remove(0, true);
  // This is the step that matters: id 2 was moved by the removal before it, and a stale link from
  // id to node would raise here or take out the wrong item.
  queue.Remove(2, true);
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_EQ(queue.First(), &items[1]);
  queue.Remove(1, true);
  EXPECT_EQ(queue.First(), nullptr);
}

// NaN is filed as +infinity, so that the order stays transitive; -0 and +0 tie.
TEST(PriorityQueue, OrdersNaNAsInfinityAndTiesById) {
  constexpr float Inf = std::numeric_limits<float>::infinity();
  const float NaN = std::nanf("");
  struct Case {
    std::vector<Item<float>> items;
    std::vector<int32_t> order;
  };
  // In the first case NaN counts as infinity and ties with the real one, so id 0 comes before id 2
  // and the order is 3, 1, 0, 2. In the third the two zeros tie and id 2 precedes 7, while the
  // smallest denormal is still above zero, so id 1 comes last despite its small id. In the last
  // case -max and lowest are the same value, which leaves ids 1 and 2 to the tie rule.
  const std::vector<Case> cases = {
      {{{NaN, 0}, {1.0f, 1}, {Inf, 2}, {-Inf, 3}}, {3, 1, 0, 2}},
      {{{Inf, 0}, {NaN, 1}, {2.0f, 2}, {NaN, 3}, {-1.0f, 4}}, {4, 2, 0, 1, 3}},
      {{{0.0f, 7}, {-0.0f, 2}, {std::numeric_limits<float>::denorm_min(), 1}}, {2, 7, 1}},
      {{{std::numeric_limits<float>::max(), 0}, {-std::numeric_limits<float>::max(), 1},
        {std::numeric_limits<float>::lowest(), 2}, {NaN, 3}},
       {1, 2, 0, 3}},
  };
  for (const auto& c : cases) {
    auto queue = MakeQueue<TPriorityQueue, float>();
    // The cases are const but Push takes a plain void*, hence the copy. It is not resized
    // afterwards, so the addresses pushed stay valid until Drain is through.
    auto items = c.items;
    for (auto& item : items) queue.Push(&item, item.id);
    EXPECT_EQ((Drain<TPriorityQueue, float>(queue)), c.order);
  }
}

// Priorities far apart must not wrap a 64-bit difference; ties go by data address, not by id.
TEST(Int64PriorityQueue, ComparesPrioritiesWithoutWrappingAndTiesByDataAddress) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  // Comparing by subtraction would fail here: Max - Min wraps to -1 in 64 bits, which would put
  // Max before Min.
  std::vector<Item<int64_t>> items = {{Max, 0}, {Min, 1}, {-1, 2}, {1, 3}, {Max - 1, 4},
                                      {Min + 1, 5}, {0, 6}};
  auto queue = MakeQueue<TInt64PriorityQueue, int64_t>();
  for (auto& item : items) queue.Push(&item, item.id);
  EXPECT_EQ((Drain<TInt64PriorityQueue, int64_t>(queue)), (std::vector<int32_t>{1, 5, 2, 6, 3, 4, 0}));

  // Equal priorities: the item at the lower address first, whatever the ids.
  std::vector<Item<int64_t>> tied(4, Item<int64_t>{42, 0});
  const int32_t ids[] = {30, 10, 40, 20};
  for (int32_t i = 0; i < 4; ++i) tied[i].id = ids[i];
  // Pushed from the highest address down. The expected order 30, 10, 40, 20 follows the array and
  // differs both from the order of arrival and from the order of the ids.
  for (int32_t i = 3; i >= 0; --i) queue.Push(&tied[i], tied[i].id);
  EXPECT_EQ((Drain<TInt64PriorityQueue, int64_t>(queue)), (std::vector<int32_t>{30, 10, 40, 20}));
}

// Holds one item under id 3 and asks for ids that are not there: negative, next to it, and far
// above it. A miss has to be quiet or raise as the flag says, and in both cases leave the queue as
// it was.
template <class Queue, class TPriority>
void CheckRemoveOfMissingIds() {
  auto queue = MakeQueue<Queue, TPriority>();
  Item<TPriority> item{1, 3};
  queue.Push(&item, 3);
  struct Case {
    int32_t id;
    bool raise;
  };
  const Case cases[] = {{7, false}, {-1, false}, {5000, false}, {7, true}, {-1, true}, {4, true}};
  for (const auto& c : cases) {
    if (c.raise)
      EXPECT_THAT([&] { queue.Remove(c.id, true); },
                  ThrowsMessage<EKorvane>(StrEq("node not found")));
    else
      queue.Remove(c.id, false);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.First(), &item);
  }
  queue.Remove(3, true);
  EXPECT_THAT([&] { queue.Remove(3, true); }, ThrowsMessage<EKorvane>(StrEq("node not found")));
  EXPECT_THAT([&] { queue.Push(&item, -1); },
              ThrowsMessage<EKorvane>(StrEq("invalid array index")));
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.First(), nullptr);
  // The item's own id field is still 3; the id passed to Push is what names the entry. So 4999 is
  // a quiet miss and 5000 finds it. It also shows that the queue still works after the refused
  // Push of -1.
  queue.Push(&item, 5000);
  EXPECT_EQ(queue.First(), &item);
  queue.Remove(4999, false);
  queue.Remove(5000, true);
  EXPECT_EQ(queue.First(), nullptr);
}

TEST(PriorityQueue, RemoveOfAMissingIdRaisesOnlyWhenAsked) {
  CheckRemoveOfMissingIds<TPriorityQueue, float>();
  CheckRemoveOfMissingIds<TInt64PriorityQueue, int64_t>();
}

// Fills the queue, empties it and fills it again. 1025 items take two blocks of nodes, and the
// count must still be two after the second filling, which holds only if removed nodes are used
// again.
template <class Queue, class TPriority>
void CheckNodesAreRecycled() {
  auto queue = MakeQueue<Queue, TPriority>();
  std::vector<Item<TPriority>> items(1025);
  // The priorities take just 101 different values, so about ten items share each one and the tie
  // rules are at work throughout.
  for (int32_t i = 0; i < 1025; ++i) items[i] = {static_cast<TPriority>((i * 37) % 101), i};
  for (auto& item : items) queue.Push(&item, item.id);
  EXPECT_EQ(queue.BlockCount(), 2);
  // 7 and 1025 have no common factor, so the ids run 0, 7, 14 up to 1022, then 4, 11 and so on,
  // and each comes up exactly once. A repeated id would raise, as Remove is told to.
  for (int32_t i = 0; i < 1025; ++i) queue.Remove((i * 7) % 1025, true);
  EXPECT_EQ(queue.Count(), 0);
  for (auto& item : items) queue.Push(&item, item.id);
  EXPECT_EQ(queue.BlockCount(), 2);
  EXPECT_EQ(queue.Count(), 1025);
}

TEST(PriorityQueue, RefillingReusesFreedNodes) {
  CheckNodesAreRecycled<TPriorityQueue, float>();
  CheckNodesAreRecycled<TInt64PriorityQueue, int64_t>();
}

// Random pushes, removals by id (present or not) and re-pushes with a new priority, checked
// after every step against a sorted vector of (key, tie-break, id).
template <class Queue, class TPriority, class Key>
void CheckAgainstSortedVector(uint32_t seed, const std::vector<TPriority>& pool,
                              const std::function<Key(const Item<TPriority>&)>& key) {
  // Key must be a tuple with the id as its third element, because the checks read it with
  // std::get<2>. The id also makes each key unique, so erase finds exactly the entry meant.
  constexpr int32_t Ids = 600;
  std::mt19937 random(seed);
  // Items live at shuffled addresses, so that address order differs from id order.
  std::vector<Item<TPriority>> storage(Ids);
  std::vector<Item<TPriority>*> itemOf(Ids);
  std::vector<int32_t> slots(Ids);
  std::iota(slots.begin(), slots.end(), 0);
  std::shuffle(slots.begin(), slots.end(), random);
  for (int32_t id = 0; id < Ids; ++id) {
    itemOf[id] = &storage[slots[id]];
    itemOf[id]->id = id;
  }
  auto queue = MakeQueue<Queue, TPriority>();
  std::vector<Key> reference;  // kept sorted
  std::vector<bool> queued(Ids, false);
  // Works the key out from the item as it is now, so it has to run before the item gets a new
  // priority; afterwards the old entry could not be found.
  const auto erase = [&](int32_t id) {
    const auto it = std::find(reference.begin(), reference.end(), key(*itemOf[id]));
    ASSERT_NE(it, reference.end());
    reference.erase(it);
  };
  for (int32_t step = 0; step < 6000; ++step) {
    const int32_t id = static_cast<int32_t>(random() % Ids);
    // A queued id is left alone on 0, taken out and pushed again with a new priority on 1, and
    // only taken out on 2. An id not queued gets a quiet removal and then a push on 0, a push on
    // 1, and nothing on 2.
    const uint32_t action = random() % 3;
    if (queued[id] && action != 0) {
      erase(id);
      queue.Remove(id, true);
      queued[id] = false;
    } else if (!queued[id] && action == 0) {
      ASSERT_NO_THROW(queue.Remove(id, false));
    }
    if (!queued[id] && action != 2) {
      // The priority changes only while the item is out of the queue; a change under a queued item
      // would leave it filed in the wrong place.
      itemOf[id]->priority = pool[random() % pool.size()];
      queue.Push(itemOf[id], id);
      reference.insert(std::upper_bound(reference.begin(), reference.end(), key(*itemOf[id])),
                       key(*itemOf[id]));
      queued[id] = true;
    }
    ASSERT_EQ(queue.Count(), static_cast<int32_t>(reference.size()));
    auto* first = static_cast<Item<TPriority>*>(queue.First());
    if (reference.empty()) {
      ASSERT_EQ(first, nullptr);
    } else {
      ASSERT_NE(first, nullptr);
      ASSERT_EQ(std::get<2>(reference.front()), first->id) << "step " << step;
    }
  }
  std::vector<int32_t> expected;
  for (const auto& k : reference) expected.push_back(std::get<2>(k));
  EXPECT_EQ((Drain<Queue, TPriority>(queue)), expected);
}

TEST(PriorityQueue, MatchesASortedVectorReference) {
  constexpr float Inf = std::numeric_limits<float>::infinity();
  // Special values and repeats are mixed in on purpose: with 600 ids drawing from about sixty
  // values, ties are frequent.
  std::vector<float> pool = {std::nanf(""), Inf, -Inf, 0.0f, -0.0f,
                             std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                             std::numeric_limits<float>::denorm_min(), 1.5f, 1.5f, -2.25f};
  std::mt19937 random(1521);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  for (int32_t i = 0; i < 40; ++i) pool.push_back(value(random));
  for (int32_t i = 0; i < 10; ++i) pool.push_back(static_cast<float>(i % 4));
  using Key = std::tuple<float, int32_t, int32_t>;
  // NaN compares false with everything and would spoil the sorted vector, so the key holds
  // infinity in its place. The constant middle element leaves ties to the id.
  CheckAgainstSortedVector<TPriorityQueue, float, Key>(1522, pool, [](const Item<float>& item) {
    return Key{std::isnan(item.priority) ? std::numeric_limits<float>::infinity() : item.priority,
               0, item.id};
  });
}

TEST(Int64PriorityQueue, MatchesASortedVectorReference) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  // Max / 2 + 1 and Min / 2 - 1 lie just over 2^63 apart, so even these middling values would
  // overflow a signed difference.
  std::vector<int64_t> pool = {Max, Min, Max - 1, Min + 1, 0, -1, 1, Max / 2 + 1, Min / 2 - 1};
  std::mt19937_64 random(1531);
  for (int32_t i = 0; i < 30; ++i) pool.push_back(static_cast<int64_t>(random()));
  for (int32_t i = 0; i < 20; ++i) pool.push_back(i % 3);
  using Key = std::tuple<int64_t, uintptr_t, int32_t>;
  CheckAgainstSortedVector<TInt64PriorityQueue, int64_t, Key>(
      1532, pool, [](const Item<int64_t>& item) {
        // The item must arrive by reference: its address is the tie-break and has to be the one
        // that was pushed, not that of a copy.
        return Key{item.priority, reinterpret_cast<uintptr_t>(&item), item.id};
      });
}

TEST(GenericBinaryTree, MapsKeysByCompareCallback) {
  const auto compare = [](void* a, void* b) {
    const int32_t x = *static_cast<int32_t*>(a);
    const int32_t y = *static_cast<int32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  TGenericBinaryTree tree(compare);
  int32_t probe = 5;
  EXPECT_EQ(tree.Get(&probe), nullptr);
  int32_t key1 = 5, key2 = 5;
  int value1 = 0, value2 = 0;
  tree.Put(&key1, &value1);
  tree.Put(&key2, &value2);
  // The probe is a third variable holding 5, so the match comes from the callback and not from the
  // address. Putting an equal key replaced the first value.
  EXPECT_EQ(tree.Get(&probe), &value2);

  // Random keys with duplicates against std::map; more than one block of nodes.
  std::mt19937 random(1541);
  std::vector<int32_t> keys(20000);
  std::vector<int32_t> values(20000);
  // Key 5 is entered beforehand because the tree already holds it from the steps above.
  std::map<int32_t, void*> expected{{5, &value2}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i] = static_cast<int32_t>(random() % 30000) - 15000;
    tree.Put(&keys[i], &values[i]);
    expected[keys[i]] = &values[i];
  }
  // A repeated key takes no new node, so the number of distinct keys decides how many blocks are
  // expected.
  EXPECT_EQ(tree.BlockCount(), expected.size() > 16384 ? 2 : 1);
  // The keys lie in -15000..14999, so the loop also asks for absent keys beyond both ends.
  for (int32_t k = -15001; k <= 15001; ++k) {
    const auto it = expected.find(k);
    ASSERT_EQ(tree.Get(&k), it == expected.end() ? nullptr : it->second) << k;
  }
}

}  // namespace
