// Exact segment-intersection sweep of the integer planar graph: finds every point where lines
// cross or touch, replaces each line by its sections between those points and, on request, writes
// to every section the winding numbers of the regions on its two sides.
//
// Callers fill the graph, call UpdateLineDirections and SetPointTree(false), construct the sweep
// (which runs it), call SplitLines once and destroy the sweep; the polygon booleans follow.
// The sweep relies on its callers for: integer end points with DirValid on every line, no two
// points at one position, and no line spanning much more than 2^20 grid units in X or Y (beyond
// that the 64-bit products overflow). Debug builds assert them.
#pragma once

#include "geometry2d/ElementStore.h"
#include "geometry2d/GraphContainer.h"
#include "geometry2d/LineSegIntxnSweepTree.h"
#include "geometry2d/SweepEventQueue.h"
#include "geometry2d/ThreadSpare.h"

#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <vector>

// One per line and interior event point of that line, newest nearest to the line's EndPoint.
struct TEventLink {
  // Left undefined: the grouped copy of the links is sized first and then filled in full.
  TEventLink() {}
  TEventLink(TSweepEvent* event, int32_t windAbove, int32_t windBelow, int32_t next, int32_t line)
      : Event(event), WindAbove(windAbove), WindBelow(windBelow), Next(next), Line(line) {}

  TSweepEvent* Event;
  // The winding numbers of the section that begins at Event and runs towards the line's EndPoint.
  int32_t WindAbove;
  int32_t WindBelow;
  int32_t Next;  // the index of the link at the previous (smaller) event of the line, or -1
  int32_t Line;  // the line's id
};

using TEventStoreLSI = TElementStore<TSweepEvent>;

// Below this many lines the slabs of one sweep run one after the other on the calling thread,
// and the plain constructor sweeps in one.
inline constexpr int32_t SweepSlabThreadMinLines = 20000;
// The plain constructor's slabs hold about this many lines each, SweepSlabsPerProcessor at most.
// A slab's work follows its crossings as much as its points, and only the sweep finds the
// crossings: the borders follow the thread's last sweep's where it was of a like graph (points
// alone otherwise, when crossings can differ threefold between slabs); with more slabs than
// threads, a thread done with a light slab takes the next one while another is still on a heavy
// one.
inline constexpr int32_t SweepLinesPerSlab = 1250;
inline constexpr int32_t SweepSlabsPerProcessor = 2;
// The split after a sweep in slabs runs in parts of about this many links, at most SplitMaxParts.
inline constexpr size_t SplitLinksPerPart = 256;
inline constexpr size_t SplitMaxParts = 64;
// The crossings a sweep in slabs leaves for the next one's borders are counted in at most this
// many bins of X.
inline constexpr int64_t SweepProfileBins = 1024;

// Lines a little longer than 2^20 grid units (the callers' rounded cut sections) still keep every
// product below 2^63.
inline constexpr int64_t SweepMaxSpan = (int64_t{1} << 20) + (int64_t{1} << 18);

class TLineSegIntxn : public TObject {
public:
  // Runs the whole sweep on the graph (nothing without one), in the slabs DefaultSweepSlabs()
  // gives.
  TLineSegIntxn(TGraphContainer* graph, bool computeWindings);
  // Cuts the plane at X into up to `slabs` vertical slabs of about equal shares of points and of
  // the crossings the thread's last sweep in slabs found there (SlabBorders), and sweeps them on
  // several threads (on one below SweepSlabThreadMinLines lines), each from the lines crossing
  // its left border; the result is the one sweep's whatever the borders. 1: the one sweep.
  TLineSegIntxn(TGraphContainer* graph, bool computeWindings, int32_t slabs);
  ~TLineSegIntxn() override;
  TLineSegIntxn(const TLineSegIntxn&) = delete;
  TLineSegIntxn& operator=(const TLineSegIntxn&) = delete;

  // Replaces every line that has interior event points by its sections; once, after the sweep.
  void SplitLines();

  // Every event of the sweep in sweep order (points of the graph and crossings), each position
  // once.
  const std::vector<TSweepEvent*>& GetEvents() const { return Work.Events; }

  // A sweep in slabs: the slabs' borders, lowest first, from INT64_MIN to INT64_MAX; a point
  // with X at a border belongs to the slab above it. Empty for the one sweep.
  const std::vector<int64_t>& GetSlabBorders() const { return Borders; }

  // The slab count of the plain constructor for graphs of at least minLines lines (smaller ones
  // are swept in one); 0, the default: SlabsFor the graph's lines and the processors.
  static int32_t DefaultSweepSlabs();
  static void SetDefaultSweepSlabs(int32_t slabs, int32_t minLines = SweepSlabThreadMinLines);
  // One slab below SweepSlabThreadMinLines lines, else one per SweepLinesPerSlab lines, at most
  // SweepSlabsPerProcessor per processor.
  static int32_t SlabsFor(int32_t lineCount, int32_t processors);

private:
  using TStatusNode = TSweepTreeLSI::TNode;

  // Slab `slab`'s sweep: the events with X in [left, right); its points and lines (in ascending
  // ids) are those the sweep dealt to it in Work.DealtPoints and Work.DealtLines.
  TLineSegIntxn(TGraphContainer* graph, bool computeWindings, int64_t left, int64_t right,
                const TLineSegIntxn& sweep, int32_t slab);
  void Run();
  void RunSlabs(int32_t slabs);
  // Up to `slabs` slabs' borders, lowest first, from INT64_MIN to INT64_MAX: each slab a share
  // of points and of the crossings the thread's last sweep in slabs found there; the same share
  // for each below two slabs a thread, else a quarter above the average for the first slab
  // falling evenly to a quarter below it for the last.
  std::vector<int64_t> SlabBorders(int32_t slabs, size_t threads);
  // Leaves this sweep's crossings by bin for the thread's next sweep in slabs.
  void KeepCrossingProfile();
  // The lines crossing the slab's left border, in their order just before it, with the winding
  // numbers summed from the bottom; their crossings with each other are queued.
  void SeedBorderLines(std::vector<TLineEntry*>& border);
  // Takes the slabs' events in slab order, gives their crossings' fraction records to the graph,
  // and orders their links by line as OrderLinksByLine would order them joined in slab order:
  // each slab counts its links by line and copies them to their places on the pool.
  void JoinSlabs(size_t threads);
  // In a slab: Work.LinkFirst[id] becomes the number of links with an event of each of its lines,
  // and Work.RangeLinks[p] their sum over the p-th of `ranges` equal ranges of line ids.
  void CountSlabLinks(size_t ranges);
  // In a slab: copies its links with an event into ordered, each at Work.LinkEnd[line] (which
  // moves on), newest first.
  // Also notes each crossing's first line, the highest id through it, and counts the crossings
  // of each line in firsts, by line id (several slabs add to a line's count at once).
  void CopySlabLinks(TEventLink* ordered, int32_t* firsts);
  TGraphFract* NewCrossingFract();
  void Init();
  void MakeCurrent(TSweepEvent* event, const TSweepPosition& position);
  void FindBundle();
  // Walks up (or down) from node over the nodes whose lines pass through the event, dropping the
  // lines that end there and widening the bundle; returns the node where the walk stopped.
  // passes: node is known to pass through the event.
  TStatusNode* WalkBundle(TStatusNode* node, bool upward, bool passes);
  bool RemoveEndingLines(TStatusNode* node);
  bool PassesThroughEvent(const TStatusNode* node) const;
  void ProcessEvent();
  // Also notes the node that now holds the list.
  void RecordEventOnLines(TLineEntry* list, TStatusNode* node);
  // The node a line starting at the current point joins or gets.
  TStatusNode* PlaceStartingLine(TLineEntry* entry);
  // Copies the links into Work.Ordered, grouped by line from the highest id down and newest
  // first within a line, the order in which SplitLines reads them; Work.LinkFirst[id] and
  // Work.LinkEnd[id] bound a line's group.
  void OrderLinksByLine();
  // Queues the crossing ahead of the lines of two neighbouring nodes, a above b or below it.
  void CheckPair(TStatusNode* a, TStatusNode* b, bool aAbove);
  // True when a crossing was queued.
  bool IntersectLines(const TLineEntry* l1, const TLineEntry* l2);
  // Gives back a crossing found again at a position already taken.
  void ReleaseDuplicate(TSweepEvent* event);
  void FreeCoord(const TGraphCoord& c);
  // SplitLines one line after the other, from the highest id down.
  void SplitLinesInOrder(TGraphLineIndex* overlaps);
  // The loop's step for one line.
  void SplitLineInOrder(int32_t id, TGraphLineIndex* overlaps);
  // The same records, ids and points, made by parts of the lines on the pool.
  void SplitLinesInParts(TGraphLineIndex* overlaps);
  void AssignWindings();
  void SetWindings(TLineEntry* list, int32_t below, int32_t above);
  // Sections of lines that overlapped another are looked up in overlaps (when given), the only
  // ones that can coincide with a line already there.
  void AddSection(TGraphPoint* low, TGraphPoint* high, int32_t sign, int32_t tag,
                  const TLineWindings& windings, TGraphLineIndex* overlaps);
  // Every line of the node's list has shared a node with another.
  void MarkOverlapping(const TStatusNode* node);

  TGraphContainer* Graph;
  bool ComputeWindings;
  // A slab's range of X and the fractions of its crossings until they are joined.
  bool IsSlab = false;
  int64_t SlabLeft = 0;
  int64_t SlabRight = 0;
  std::unique_ptr<TElementStore<TGraphFract>> SlabFracts;
  std::vector<std::unique_ptr<TLineSegIntxn>> Slabs;
  // The parts of the pass that dealt out the points and lines to the slabs.
  size_t DealParts = 0;
  std::vector<int64_t> Borders;
  // The range of the points' X that the crossings' bins cover (none while Right < Left).
  int64_t ProfileLeft = 0;
  int64_t ProfileRight = -1;
  // The slabs' links are in Work.Ordered already, LinkTotal of them.
  bool LinksOrdered = false;
  size_t LinkTotal = 0;
  // The ranges of line ids that JoinSlabs orders the links in, one per part.
  size_t JoinParts = 1;
  // The work arrays, taken from the thread's spare set and given back at the end.
  struct TArrays {
    TSweepEventQueue Queue;
    std::vector<TSweepEvent*> Events;
    std::vector<TSweepEvent*> SpareEvents;
    // The arrays by point and line id grow unfilled: the one sweep fills them, a slab sets the
    // entries of its own points and lines, and the sweep in slabs writes every entry of its own.
    TUnfilledVector<TSweepEvent> PointEvents;
    TUnfilledVector<TLineEntry> LineEntries;
    TUnfilledVector<TLineEntry*> StartLists;
    // The links in the order they were made, and by line id the index of the newest (or -1).
    std::vector<TEventLink> Links;
    TUnfilledVector<int32_t> LineLinks;
    std::vector<TEventLink> Ordered;
    TUnfilledVector<int32_t> LinkFirst;
    TUnfilledVector<int32_t> LinkEnd;
    // By line id: the line shared a status node with another, so it may overlap it.
    TUnfilledVector<uint8_t> Overlapping;
    // In a sweep in slabs: by part of the pass that deals them out and slab (part * slabs +
    // slab), the ids of the points and lines dealt to the slab, rising; by line id the first and
    // last slab it reaches into. In a slab: the ids of its own points and lines.
    std::vector<int64_t> PointXs;  // the points' X, to find the borders
    std::vector<int32_t> CrossingBins;  // the crossings by bin of X, for the next sweep's borders
    std::vector<std::vector<int32_t>> DealtPoints;
    std::vector<std::vector<int32_t>> DealtLines;
    TUnfilledVector<int32_t> LineFirstSlab;
    TUnfilledVector<int32_t> LineLastSlab;
    std::vector<int32_t> SlabPoints;
    std::vector<int32_t> SlabLines;
    std::vector<size_t> RangeLinks;  // in a slab: its links by range of line ids
    // Splitting in parts: the lines to split, per part its first line, the points and the
    // records of lines split in place made before it, whether it holds a line split in order and
    // its first run; per run of lines split in place (between two split in order) its first
    // record and the id that record takes, and the records handed out.
    std::vector<int32_t> FirstCrossings;  // by line id: the crossings it is the first line of
    std::vector<int32_t> SplitIds;
    std::vector<size_t> PartLines;
    std::vector<int32_t> PartPoints;
    std::vector<size_t> PartRecords;
    std::vector<uint8_t> PartInOrder;
    std::vector<size_t> PartRun;
    std::vector<uint8_t> SplitInOrder;  // by line to split
    std::vector<int32_t> RunFirstRecord;
    std::vector<int32_t> RunFirstId;
    TUnfilledVector<TGraphPoint*> PointRecords;
    TUnfilledVector<TGraphLine*> LineRecords;
    size_t Bytes() const;
    // keepIdArrays: the arrays by point and line id (LinkFirst and LinkEnd among them) keep their
    // length and contents.
    void Clear(bool keepIdArrays = false);
  };

  TArrays Work;
  static constexpr size_t SlabSpareSets = 16;
  static std::vector<TArrays>& SlabSpares();
  static TArrays TakeSlabArrays();
  static void GiveSlabArrays(TArrays& arrays);
  int32_t CrossingCount = 0;
  TSweepTreeLSI SweepTree;
  TEventStoreLSI EventStore;
  TSweepEvent* CurrentEvent = nullptr;
  int32_t BundleCount = 0;
  TStatusNode* BundleTop = nullptr;
  TStatusNode* BundleBottom = nullptr;
  TStatusNode* AboveBundle = nullptr;
  TStatusNode* BelowBundle = nullptr;
  // The node of the current crossing's other line, known to pass through it.
  TStatusNode* AcrossNode = nullptr;
  // The nodes next to the lines through the current event, or where the event lies when none
  // passes through it (nil beyond the ends of the status).
  TStatusNode* GapBelow = nullptr;
  TStatusNode* GapAbove = nullptr;
  // A node emptied by lines ending at the current point, kept while lines start there: with no
  // line left through the point, the first of them belongs exactly in its place.
  TStatusNode* EmptiedNode = nullptr;
};
