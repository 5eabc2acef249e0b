/*
 * Exercises an undo history in which a step registers itself with its manager on construction,
 * waits there as the single pending state and enters the history when pushed. The manager owns
 * both kinds, so the tests read ownership from a list of names that the steps fill as they are
 * destroyed. The position is the zero-based index of the last performed step, with -1 meaning that
 * everything is undone. The closing random test runs the same operations against a plain list and
 * index.
 */
#include "foundation/QMS_UndoManager.h"

#include "foundation/KorvaneException.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A step that knows its name and tells when it is freed.
class NamedState : public TQMS_UndoManagerState {
public:
  NamedState(TQMS_UndoManager& manager, std::string name, std::vector<std::string>& freed)
      : TQMS_UndoManagerState(manager), FName(std::move(name)), FFreed(freed) {}
  // Writes through a reference, so the list must outlive every state, including those freed by the
  // manager's own destructor.
  ~NamedState() override { FFreed.push_back(FName); }

  std::string GetCaption() override { return FName; }
  std::string GetGroupName() override { return "default"; }

private:
  std::string FName;
  std::vector<std::string>& FFreed;
};

class FailingState : public TQMS_UndoManagerState {
public:
  // The base constructor has already run when this throws, so the base destructor runs during
  // unwinding and has to take the half-built state out of the manager again.
  explicit FailingState(TQMS_UndoManager& manager) : TQMS_UndoManagerState(manager) {
    throw std::runtime_error("state could not be filled");
  }
  std::string GetCaption() override { return {}; }
  std::string GetGroupName() override { return {}; }
};

struct History {
  // Declared before the manager so that it is destroyed after it; the states freed by the manager
  // still append their names here.
  std::vector<std::string> freed;
  TQMS_UndoManager manager;

  NamedState* Create(const std::string& name) { return new NamedState(manager, name, freed); }
  NamedState* Push(const std::string& name) {
    NamedState* state = Create(name);
    state->Push();
    return state;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (int32_t i = 0; i < manager.GetCount(); ++i) {
      captions.push_back(manager.GetState(i)->GetCaption());
    }
    return captions;
  }
  // An undo as the module framework performs it.
  void Undo() {
    // Fetched before the position moves, because the position is the index of the step to undo: at
    // 2 this takes state 2 and leaves 1. Needs a state at the current position.
    TQMS_UndoManagerState* state = manager.GetState(manager.GetPosition());
    manager.SetPosition(manager.GetPosition() - 1);
    state->Undo();
  }
};

using Names = std::vector<std::string>;

TEST(QMS_UndoManager, PushedStatesFormTheHistory) {
  History h;
  // A fresh manager starts at 0, not -1, so the position alone cannot tell an empty history from
  // one with a single step.
  EXPECT_EQ(h.manager.GetPosition(), 0);
  NamedState* a = h.Push("A");
  NamedState* b = h.Push("B");
  NamedState* c = h.Push("C");

  EXPECT_EQ(h.manager.GetCount(), 3);
  EXPECT_EQ(h.manager.GetPosition(), 2);
  EXPECT_EQ(a->GetSequenceNumber(), 1);
  EXPECT_EQ(b->GetSequenceNumber(), 2);
  EXPECT_EQ(c->GetSequenceNumber(), 3);
  EXPECT_TRUE(c->GetPushed());
  EXPECT_EQ(h.manager.GetPendingState(), nullptr);
  EXPECT_TRUE(a->CanUndo());
  EXPECT_TRUE(a->CanRedo());
}

TEST(QMS_UndoManager, PushAfterUndoDiscardsTheRedoableSteps) {
  History h;
  h.Push("A");
  h.Push("B");
  h.Push("C");
  h.Undo();
  h.Undo();
  EXPECT_EQ(h.manager.GetPosition(), 0);

  // The position is 0 with three states, so indexes 1 and 2 are redoable. They are freed from the
  // end, C before B, and D takes index 1.
  h.Push("D");
  EXPECT_EQ(h.freed, (Names{"C", "B"}));
  EXPECT_EQ(h.Captions(), (Names{"A", "D"}));
  EXPECT_EQ(h.manager.GetPosition(), 1);
}

TEST(QMS_UndoManager, PushWhenEverythingIsUndoneDiscardsAll) {
  struct Case {
    int32_t position;
  };
  // Any position below -1 acts like -1: nothing is kept and the new step lands at index 0.
  for (const auto& c : {Case{-1}, Case{-5}}) {
    History h;
    h.Push("A");
    h.Push("B");
    h.manager.SetPosition(c.position);
    h.Push("C");
    EXPECT_EQ(h.Captions(), Names{"C"}) << c.position;
    EXPECT_EQ(h.manager.GetPosition(), 0);
  }
}

TEST(QMS_UndoManager, NextRedoState) {
  struct Case {
    int32_t position;
    const char* expected;  // null for none
    int32_t positionAfter;
  };
  // The states sit at indexes 0 to 2 and the candidate is position + 1: from 1 it is "C" and the
  // position becomes 2. From 2, 3 or -2 that index is outside the history, so the position must
  // stay as it was.
  const Case cases[] = {
      {2, nullptr, 2}, {3, nullptr, 3}, {1, "C", 2}, {0, "B", 1}, {-1, "A", 0}, {-2, nullptr, -2},
  };
  for (const auto& c : cases) {
    History h;
    h.Push("A");
    h.Push("B");
    h.Push("C");
    h.manager.SetPosition(c.position);
    TQMS_UndoManagerState* state = h.manager.NextRedoState();
    if (c.expected) {
      ASSERT_NE(state, nullptr) << c.position;
      EXPECT_EQ(state->GetCaption(), c.expected);
    } else {
      EXPECT_EQ(state, nullptr) << c.position;
    }
    EXPECT_EQ(h.manager.GetPosition(), c.positionAfter);
  }

  TQMS_UndoManager empty;
  empty.SetPosition(-1);
  EXPECT_EQ(empty.NextRedoState(), nullptr);
}

TEST(QMS_UndoManager, CreatingAnotherStateFreesTheUnpushedOne) {
  History h;
  h.Create("X");
  NamedState* y = h.Create("Y");
  EXPECT_EQ(h.freed, Names{"X"});
  EXPECT_EQ(h.manager.GetPendingState(), y);
  y->Push();
  EXPECT_EQ(h.Captions(), Names{"Y"});
  // Numbers are given out at creation, not at push, so the discarded X has used up 1.
  EXPECT_EQ(y->GetSequenceNumber(), 2);
}

TEST(QMS_UndoManager, SecondPushRaisesAndLeavesTheHistory) {
  History h;
  h.Push("A");
  NamedState* b = h.Push("B");
  // Leaves B in the history at index 1 as a redoable step. The check for a second push must
  // therefore come before the discarding, which would otherwise free B in the middle of its own
  // call.
  h.Undo();
  try {
    b->Push();
    FAIL() << "expected an error";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "undo state already pushed");
  }
  EXPECT_EQ(h.Captions(), (Names{"A", "B"}));
  EXPECT_EQ(h.manager.GetPosition(), 0);
  EXPECT_TRUE(h.freed.empty());
}

TEST(QMS_UndoManager, ClearFreesEveryStateAndThePendingOne) {
  History h;
  h.Push("A");
  h.Push("B");
  h.Create("pending");
  h.manager.Clear();
  // Clearing frees the history from oldest to newest and the pending state last, while destroying
  // the manager frees the pending state first.
  EXPECT_EQ(h.freed, (Names{"A", "B", "pending"}));
  EXPECT_EQ(h.manager.GetCount(), 0);
  EXPECT_EQ(h.manager.NextRedoState(), nullptr);
  EXPECT_EQ(h.manager.GetPosition(), 1) << "the position stays until the next push";

  // The leftover position 1 points past the empty history, so the push limits it to what exists
  // and stores C at 0.
  h.Push("C");
  EXPECT_EQ(h.manager.GetPosition(), 0);
}

TEST(QMS_UndoManager, DestroyingTheManagerFreesEverything) {
  std::vector<std::string> freed;
  {
    TQMS_UndoManager manager;
    (new NamedState(manager, "A", freed))->Push();
    new NamedState(manager, "pending", freed);
  }
  EXPECT_EQ(freed, (Names{"pending", "A"}));
}

TEST(QMS_UndoManager, PendingStateFreedByOthersLeavesTheManager) {
  History h;
  // The state has to withdraw itself from the manager when deleted directly; a pointer left behind
  // would be freed again by the next creation.
  delete h.Create("dropped by its creator");
  EXPECT_EQ(h.manager.GetPendingState(), nullptr);

  h.Create("X");
  EXPECT_EQ(RaisedMessageOf<std::runtime_error>([&] { new FailingState(h.manager); }),
            "state could not be filled");
  EXPECT_EQ(h.manager.GetPendingState(), nullptr) << "the failed state freed X and left";
  EXPECT_EQ(h.freed, (Names{"dropped by its creator", "X"}));
  h.Push("A");
  EXPECT_EQ(h.Captions(), Names{"A"});
}

// Random pushes, undos and redos against a plain list of sequence numbers and a position.
TEST(QMS_UndoManager, RandomUseMatchesASimpleHistory) {
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 random(1156);
  std::uniform_int_distribution<int> action(0, 2);
  History h;
  std::vector<int32_t> expected;
  int32_t position = 0;
  for (int step = 0; step < 2000; ++step) {
    switch (action(random)) {
      case 0: {
        const int32_t sequence = h.Push("s")->GetSequenceNumber();
        // Entries up to the position survive a push: position 0 with three entries keeps one. The
        // clamp also covers the start, where position 0 meets an empty list and nothing can be
        // kept.
        const auto kept = std::clamp(position + 1, 0, static_cast<int32_t>(expected.size()));
        expected.resize(static_cast<std::size_t>(kept));
        expected.push_back(sequence);
        position = static_cast<int32_t>(expected.size()) - 1;
        break;
      }
      case 1:
        // Both conditions are needed, since an empty history also begins at position 0.
        if (position >= 0 && !expected.empty()) {
          h.Undo();
          --position;
        }
        break;
      default: {
        TQMS_UndoManagerState* state = h.manager.NextRedoState();
        if (position + 1 < static_cast<int32_t>(expected.size())) {
          ++position;
          ASSERT_NE(state, nullptr);
          ASSERT_EQ(state->GetSequenceNumber(), expected[static_cast<std::size_t>(position)]);
        } else {
          ASSERT_EQ(state, nullptr);
        }
      }
    }
    ASSERT_EQ(h.manager.GetPosition(), position);
    ASSERT_EQ(h.manager.GetCount(), static_cast<int32_t>(expected.size()));
  }
  // Inside the loop only redone steps had their numbers compared; this pass checks the whole
  // remaining history.
  for (int32_t i = 0; i < h.manager.GetCount(); ++i) {
    EXPECT_EQ(h.manager.GetState(i)->GetSequenceNumber(), expected[static_cast<std::size_t>(i)]);
  }
}

}  // namespace
