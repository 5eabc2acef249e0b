/*
 * Checks single markings without a handler: geometry, value texts, labels, picking and drawing. A
 * marking is built from anchors, each a stored point and vector that a placement carries into the
 * world. Recalculate derives the results from them, so it has to run before values, labels or
 * picked points are read. Coordinates are simple enough to work out the expected numbers by hand,
 * and degenerate input is expected to give neutral results instead of exceptions. Drawing is
 * checked through the calls that a fake GL records while it exists.
 */
#include "measure/MeshMarkingKinds.h"

#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "tests/common/ProcessSettings.h"
#include "tests/measure/MarkingTestHelpers.h"
#include "tests/render/FakeGL.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace markingtest;

namespace {

// A 90 degree turn about z, x onto y, then a shift by (10, 0, 0). Positive angles of the
// rotation turn clockwise seen from +z.
TMMatrix TurnedAndShifted() {
  TMMatrix m = TMMatrix::CreateTranslationXYZ(10, 0, 0);
  // The turn is multiplied on the right and so acts on a point first. (1, 0, 0) turns to (0, 1, 0)
  // and shifts to (10, 1, 0); in the other order it would end at (0, 11, 0).
  m.Multiply(TMMatrix::CreateRotationXYZ(0, 0, 1, -std::numbers::pi_v<float> / 2));
  return m;
}

}  // namespace

TEST(MeshMarkingAnchor, PartAnchorFollowsItsPlacement) {
  auto anchor = At({1, 0, 0}, {0, 0, 1});
  anchor->Placement = TurnedAndShifted();
  ExpectNear({10, 1, 0}, anchor->GetPosition());
  // Kind 1 gives the stored vector as a direction. The turn is about z and a shift does not move
  // directions, so it stays as it is.
  ExpectNear({0, 0, 1}, anchor->GetVector(1));
  // Kind 0 turns the stored normal as a surface normal and points against it.
  ExpectNear({0, 0, -1}, anchor->GetVector(0));
  // A kind such as 7 gets (1, 0, 0), which is neither the stored vector nor its reverse, and no
  // exception.
  ExpectNear({1, 0, 0}, anchor->GetVector(7));

  // A stored vector along x takes the other auxiliary axis and still comes out reversed.
  ExpectNear({-1, 0, 0}, At({0, 0, 0}, {1, 0, 0})->GetVector(0));
  // A vector of about unit length between the axes (0.89² + 0.456² is close to 1) is reversed as
  // well, within a wider tolerance.
  ExpectNear({-0.89f, -0.456f, 0}, At({0, 0, 0}, {0.89f, 0.456f, 0})->GetVector(0), 2e-3f);
}

TEST(MeshMarkingAnchor, UnresolvedForeignAnchorAnswersNeutrally) {
  TXMLNode node;
  node.WriteInteger("markingcount", 1);
  node.WriteInteger("marking0", 7);
  node.WriteInteger("index", 1);
  // Built from XML alone, the anchor knows the id 7 but has no marking behind it yet. Until it is
  // resolved it must answer with zeros and report itself incomplete, and not fail.
  auto anchor = TMeshMarking_ForeignAnchor::CreateFromXML(node);
  EXPECT_TRUE(anchor->HasDirection());
  ExpectNear({0, 0, 0}, anchor->GetPosition());
  ExpectNear({0, 0, 0}, anchor->GetVector(1));
  EXPECT_FALSE(anchor->IsComplete());
  EXPECT_EQ(7, anchor->GetMarkingId(0));
  EXPECT_EQ(nullptr, anchor->GetMarking(0));
  // Only one marking is referenced; an index beyond that gives null too.
  EXPECT_EQ(nullptr, anchor->GetMarking(5));
}

TEST(MeshMarkingAnchor, ForeignAnchorStandsForTheOtherMarkingsAnchor) {
  auto edge = At({1, 2, 3}, {0, 4, 0});
  edge->Placement = TurnedAndShifted();
  TMeshMarking_Distance_PointPoint distance(std::move(edge), At({0, 0, 0}));
  // The constructor takes the anchor's index, 0 for the first. GetDerivedAnchor takes a pick code
  // instead, where 2 is the first anchor and 3 the second.
  TMeshMarking_ForeignAnchor foreign(&distance, 0);
  ExpectNear(distance.GetAnchor(0).GetPosition(), foreign.GetPosition());
  // The turn takes y onto -x, so the edge vector (0, 4, 0) becomes (-4, 0, 0). The foreign anchor
  // uses the placement of the anchor it stands for, also for DirectionToWorld.
  ExpectNear({-4, 0, 0}, foreign.GetVector(1));
  ExpectNear({0, 1, 0}, foreign.DirectionToWorld({1, 0, 0}));
  EXPECT_TRUE(foreign.IsComplete());
  EXPECT_TRUE(foreign.DependsOn(&distance));

  // The distance has two anchors, so index 5 names none. A vector is still answered with zero, but
  // asking for the position throws.
  TMeshMarking_ForeignAnchor outside(&distance, 5);
  ExpectNear({0, 0, 0}, outside.GetVector(1));
  EXPECT_THROW(outside.GetPosition(), EKorvane);
}

TEST(MeshMarkingAnchor, LaterAnchorWinsThePick) {
  TViewPort viewport = TopView();
  int32_t x, y;
  viewport.WorldToScreen({0, 0, 0}, x, y);
  // 2 pixels apart at 8 pixels per millimetre; the mouse between them reaches both. An angle
  // has no point of its own that could be picked instead.
  TMeshMarking_Angle distance(At({0, 0, 0}), At({0.25f, 0, 0}), At({20, 20, 0}));
  distance.Recalculate();
  // Starts with a value that no anchor has, so the check below proves that the pick wrote the
  // point.
  TVector3f point{9, 9, 9};
  // Code 3 is the second anchor. Both are one pixel from the mouse, and the later one replaces the
  // earlier hit.
  EXPECT_EQ(3, distance.PickAnchor(viewport, x + 1, y, point));
  ExpectNear({0.25f, 0, 0}, point);
  // 40 pixels are 5 mm at this scale, out of reach of the anchors; 0 means no hit.
  EXPECT_EQ(0, distance.PickAnchor(viewport, x + 40, y + 40, point));

  auto derived = distance.GetDerivedAnchor(3);
  ASSERT_NE(nullptr, derived);
  ExpectNear({0.25f, 0, 0}, derived->GetPosition());
  // The three anchors of an angle take the codes 2 to 4, so 6 derives nothing.
  EXPECT_EQ(nullptr, distance.GetDerivedAnchor(6));
}

TEST(MeshMarkingAnchor, DistanceMiddleOverridesAnchorHits) {
  TViewPort viewport = TopView();
  TMeshMarking_Distance_PointPoint distance(At({0, 0, 0}), At({10, 0, 0}));
  distance.Recalculate();
  int32_t x, y;
  viewport.WorldToScreen({5, 0, 0}, x, y);
  TVector3f point;
  // The middle is not an anchor but a computed point with a code of its own. The same code then
  // derives an anchor that other markings can be built on.
  EXPECT_EQ(pcCentre, distance.PickAnchor(viewport, x, y, point));
  ExpectNear({5, 0, 0}, point);
  auto centre = distance.GetDerivedAnchor(pcCentre);
  ExpectNear({5, 0, 0}, centre->GetPosition());
}

TEST(MeshMarkingDistance, PointToPointProjectsTheTextVector) {
  TEnglishWords words;
  TScopedLengthUnit millimetres(1);
  TMeshMarking_Distance_PointPoint distance(At({0, 0, 0}), At({10, 0, 0}));
  // The measured direction is x, so the 3 is taken out and (0, 4, 0) is left. Added to the middle
  // (5, 0, 0) this puts the label at (5, 4, 0).
  distance.TextVector = {3, 4, 0};
  distance.Digits = 2;
  distance.Recalculate();
  ExpectNear({0, 4, 0}, distance.TextVector);
  ExpectNear({0, 4, 0}, distance.Offset);
  ExpectNear({5, 4, 0}, distance.GetLabel().LabelPoint);
  EXPECT_FLOAT_EQ(10, distance.Distance);
  EXPECT_EQ("10.00 mm", distance.GetValueText());
  EXPECT_EQ("10.00 mm", distance.GetLabel().Text);
  EXPECT_TRUE(distance.UseZBuffer);
  EXPECT_TRUE(distance.ScalesWithPart);

  // Takes the measured value as specified value and as both borders, which leaves a tolerance
  // range of zero width.
  distance.ResetSpecification();
  EXPECT_FLOAT_EQ(10, distance.SpecifiedValue);
  EXPECT_FLOAT_EQ(10, distance.LowerBorder);
  EXPECT_FLOAT_EQ(10, distance.UpperBorder);

  // A text vector along the measured direction collapses; one across it stays.
  distance.TextVector = {7, 0, 0};
  distance.Recalculate();
  ExpectNear({0, 0, 0}, distance.TextVector);
  distance.TextVector = {0, 0, 2};
  distance.Recalculate();
  ExpectNear({0, 0, 2}, distance.TextVector);

  // The text is made when asked for, so the new unit counts without another Recalculate: 10 / 25.4
  // = 0.3937, shown with two digits.
  TScopedLengthUnit inches(2);
  EXPECT_EQ("0.39 in", distance.GetValueText());
}

TEST(MeshMarkingDistance, TextVectorLivesInTheFirstPartsFrame) {
  auto first = At({0, 0, 0});
  first->Placement = TurnedAndShifted();  // the point lands on (10, 0, 0)
  TMeshMarking_Distance_PointPoint distance(std::move(first), At({10, 10, 0}));
  distance.TextVector = {0, 1, 0};  // world direction (-1, 0, 0): across the measured y
  distance.Recalculate();
  // Offset is the text vector in the world, while TextVector stays in the frame of the first
  // anchor's part. Projection happens in the world and the result is turned back.
  ExpectNear({-1, 0, 0}, distance.Offset);
  ExpectNear({0, 1, 0}, distance.TextVector);
  // Moving the label by a world delta adds it in the part's frame.
  distance.MoveText({-1, 0, 0});
  ExpectNear({0, 2, 0}, distance.TextVector);
}

TEST(MeshMarkingDistance, EqualPointsKeepTheStoredTextVector) {
  auto first = At({0, 0, 0});
  first->Placement = TurnedAndShifted();
  TMeshMarking_Distance_PointPoint distance(std::move(first), At({10, 0, 0}));
  distance.TextVector = {1, 2, 3};
  distance.Recalculate();
  // Both points are (10, 0, 0) in the world, so there is no measured direction to project against.
  // Turned into the world, the vector would have been (-2, 1, 3).
  EXPECT_FLOAT_EQ(0, distance.Distance);
  ExpectNear({1, 2, 3}, distance.Offset);  // not turned into the world
  ExpectNear({1, 2, 3}, distance.TextVector);
}

TEST(MeshMarkingDistance, PointToEdgeFindsTheFootPoint) {
  TFakeGL gl;
  TMeshMarking_Distance_PointLine distance(At({0, 0, 0}, {0, 0, 5}), At({3, 4, 7}));
  distance.Recalculate();
  // The edge runs from the origin to (0, 0, 5), but the foot point is sought on the whole line and
  // lies 2 beyond its end. B is that end, and the distance is √(3² + 4²) = 5.
  ExpectNear({0, 0, 7}, distance.F);
  ExpectNear({0, 0, 5}, distance.B);
  EXPECT_FLOAT_EQ(5, distance.Distance);
  TVector3f a, b;
  // The measured point comes first and its foot point second.
  distance.GetMeasurePoints(a, b);
  ExpectNear({3, 4, 7}, a);
  ExpectNear({0, 0, 7}, b);
  distance.Draw(1);
  // The dashed extension runs from the foot point back to the edge.
  EXPECT_TRUE(gl.Called("glLineStipple(4, 21845)"));
}

TEST(MeshMarkingDistance, EdgeToEdgeOfSkewAndParallelLines) {
  // The lines are the x axis and a line along y at height 1, so the common perpendicular runs
  // along z. The second edge covers only y from 2 to 3, yet C2 has y = 0: the lines count, not the
  // edges.
  TMeshMarking_Distance_LineLine skew(At({0, 0, 0}, {1, 0, 0}), At({0, 2, 1}, {0, 1, 0}));
  skew.Recalculate();
  ExpectNear({0, 0, 0}, skew.C1);
  ExpectNear({0, 0, 1}, skew.C2);
  EXPECT_NEAR(1, skew.Distance, 1e-5f);

  // Parallel lines have no single pair of closest points, so C1 stays at the first anchor's own
  // point. The vectors have lengths 1 and 5 to show that length does not affect the distance.
  TMeshMarking_Distance_LineLine parallel(At({2, 0, 0}, {1, 0, 0}), At({0, 3, 0}, {5, 0, 0}));
  parallel.Recalculate();
  ExpectNear({2, 0, 0}, parallel.C1);
  EXPECT_NEAR(3, parallel.Distance, 1e-5f);
}

TEST(MeshMarkingDistance, PointToFaceEitherNormalSign) {
  for (const float sign : {1.0f, -1.0f}) {
    TMeshMarking_PointFace distance(At({1, 2, 5}), At({0, 0, 1}, {0, 0, sign}));
    // The plane is z = 1, so the z part of the text vector is dropped. The label is the middle (1,
    // 2, 3) plus (0, 3, 0). A reversed normal must not make the distance negative or move the foot
    // point.
    distance.TextVector = {0, 3, 3};
    distance.Recalculate();
    ExpectNear({1, 2, 1}, distance.F);
    EXPECT_FLOAT_EQ(4, distance.Distance);
    ExpectNear({0, 3, 0}, distance.Offset);  // always in the plane
    ExpectNear({1, 5, 3}, distance.GetLabel().LabelPoint);
  }
}

TEST(MeshMarkingDistance, PointToFaceWithZeroNormalKeepsItsResults) {
  // A zero normal defines no plane, so Recalculate leaves the distance and the foot point at their
  // initial zeros.
  TMeshMarking_PointFace distance(At({1, 2, 5}), At({0, 0, 1}, {0, 0, 0}));
  distance.Recalculate();
  EXPECT_FLOAT_EQ(0, distance.Distance);
  ExpectNear({0, 0, 0}, distance.F);
}

TEST(MeshMarkingDistance, InvalidLineLeavesTheAnchorsWithTheCaller) {
  TMeshMarking_Distance_PointPoint circleless(At({0, 0, 0}), At({1, 0, 0}));
  // This anchor gives a point but no direction, which makes it unfit as an edge.
  TAnchorPtr noDirection = std::make_unique<TMeshMarking_DistanceCenterAnchor>(&circleless);
  TAnchorPtr point = At({0, 0, 0});
  try {
    // std::move alone transfers nothing. The constructor checks the direction before it takes the
    // pointers over, so after the exception the caller still owns both anchors and can use them
    // again, as the calls below do.
    TMeshMarking_Distance_PointLine marking(std::move(noDirection), std::move(point));
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ("Invalid Line", e.what());
  }
  EXPECT_NE(nullptr, noDirection);
  EXPECT_NE(nullptr, point);

  TAnchorPtr edge = At({0, 0, 0}, {1, 0, 0});
  // Here the second anchor lacks the direction and in the next call the first one does, so both
  // positions are checked.
  EXPECT_THROW(TMeshMarking_Distance_LineLine(std::move(edge), std::move(noDirection)), EKorvane);
  EXPECT_NE(nullptr, edge);
  EXPECT_THROW(TMeshMarking_Angle_LineLine(std::move(noDirection), std::move(edge)), EKorvane);
  EXPECT_NE(nullptr, edge);
  EXPECT_NE(nullptr, noDirection);
}

TEST(MeshMarkingDistance, InvalidPlaneFreesTheAnchorsWithTheMarking) {
  TMeshMarking_Distance_PointPoint other(At({0, 0, 0}), At({1, 0, 0}));
  TAnchorPtr face = std::make_unique<TMeshMarking_DistanceCenterAnchor>(&other);
  TAnchorPtr point = At({0, 0, 0});
  try {
    // Unlike the line kinds, this one takes the anchors before it checks the plane. A constructor
    // that throws never reaches its own destructor, so the anchors must already sit in members
    // that free them.
    TMeshMarking_PointFace marking(std::move(point), std::move(face));
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ("Invalid Plane", e.what());
  }
  // Taken over and freed (AddressSanitizer reports a leak otherwise).
  EXPECT_EQ(nullptr, face);
  EXPECT_EQ(nullptr, point);
}

TEST(MeshMarkingDistance, WallThicknessLabelAndFixedArrows) {
  TEnglishWords words;
  TFakeGL gl;
  TMeshMarking_WallThickness wall(At({0, 0, 0}), At({0, 0, 3}));
  wall.Digits = 1;
  wall.Recalculate();
  // The label puts "t=" in front of the value, unlike the point-to-point distance.
  EXPECT_EQ("t=3.0 mm", wall.GetLabel().Text);
  EXPECT_EQ(TMeshMarkingKind::WallThickness, wall.GetKind());
  wall.Draw(30);
  // Arrows of size 0.1 whatever the caller passes: cones 0.2 long (3 / 3 capped at 2 x 0.1),
  // pointing at each other, so their bases lie outside the wall.
  EXPECT_TRUE(gl.Called("glVertex3f(0, 0, -0.2)"));
  EXPECT_TRUE(gl.Called("glVertex3f(0, 0, 3.2)"));
}

TEST(MeshMarkingDraw, ArrowConeLengthIsClamped) {
  // The cone is a third of the length, held between 0.2 and 2 for size 1: 30 / 3 = 10 is cut to 2,
  // 0.3 / 3 = 0.1 is raised to 0.2, and 3 / 3 = 1 fits.
  EXPECT_FLOAT_EQ(2, ArrowConeLength(30, 1));
  EXPECT_FLOAT_EQ(0.2f, ArrowConeLength(0.3f, 1));
  EXPECT_FLOAT_EQ(1, ArrowConeLength(3, 1));

  TFakeGL gl;
  // The first argument is the tip. The second gives the direction, and its length of 30 decides
  // the size of the cone.
  DrawArrowCone({0, 0, 0}, {0, 0, 30}, 1);
  // Twelve side triangles and a fan of the centre and 13 rim points, the base 2 below the tip.
  EXPECT_EQ(36u + 14u, gl.CallsStartingWith("glVertex3f").size());
  EXPECT_TRUE(gl.Called("glVertex3f(0, 0, -2)"));
}

TEST(MeshMarkingDraw, DegenerateCircleDrawsNothing) {
  TFakeGL gl;
  // A radius vector this short is treated as no circle, and not even state changes may be issued.
  DrawCircleGL({0, 0, 0}, {0.001f, 0, 0}, {0, 1, 0}, 5);
  EXPECT_TRUE(gl.Calls.empty());
  DrawCircleGL({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5);
  // 361 points are 360 steps and the starting point. The fake keeps counting, so the arc's 301
  // points are added to them below.
  EXPECT_EQ(361u, gl.CallsStartingWith("glVertex3f").size());
  DrawArcGL({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 5);
  EXPECT_EQ(361u + 301u, gl.CallsStartingWith("glVertex3f").size());
}

TEST(MeshMarkingRound, CircleThroughThreePoints) {
  TEnglishWords words;
  TScopedLengthUnit millimetres(1);
  TMeshMarking_CircleRadius circle(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}));
  circle.Digits = 5;
  circle.TextVector = {0, 0, 1};
  circle.Recalculate();
  ExpectNear({0, 0, 0}, circle.Centre);
  EXPECT_FLOAT_EQ(10, circle.Radius);
  TMarkingValueUnit unit;
  // The value of a circle is its diameter, although Radius is the stored result.
  EXPECT_FLOAT_EQ(20, circle.GetValue(unit));
  EXPECT_EQ(mvuLength, unit);
  // The far point lies opposite the first anchor (10, 0, 0). The label is this point plus the text
  // vector, and the leader ends on it.
  ExpectNear({-10, 0, 0}, circle.FarPoint);
  ExpectNear({-10, 0, 1}, circle.GetLabel().LabelPoint);
  ExpectNear({-10, 0, 0}, circle.GetLabel().LeaderPoint);
  std::vector<std::string> lines;
  circle.GetInfoText(lines);
  ASSERT_EQ(5u, lines.size());
  // π x 10² is 314.159 mm², which is 3.14159 cm².
  EXPECT_EQ("Area: 3.14159 cm²", lines[4]);
  EXPECT_EQ("Ø20.00000 mm", circle.GetValueText());
}

TEST(MeshMarkingRound, CollinearPointsGiveNoCircle) {
  // No circle passes through three points on one line. The value has to be a plain 0, and not an
  // infinite or undefined number.
  TMeshMarking_CircleRadius circle(At({0, 0, 0}), At({1, 0, 0}), At({2, 0, 0}));
  EXPECT_NO_THROW(circle.Recalculate());
  ExpectNear({0, 0, 0}, circle.Centre);
  TMarkingValueUnit unit;
  EXPECT_EQ(0, circle.GetValue(unit));
}

TEST(MeshMarkingRound, CircleCentreIsPickedAndDerived) {
  TViewPort viewport = TopView();
  TMeshMarking_CircleRadius circle(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}));
  circle.Recalculate();
  int32_t x, y;
  viewport.WorldToScreen({0, 0, 0}, x, y);
  TVector3f point;
  EXPECT_EQ(pcCentre, circle.PickAnchor(viewport, x, y, point));
  auto centre = circle.GetDerivedAnchor(pcCentre);
  ASSERT_NE(nullptr, centre);
  ExpectNear({0, 0, 0}, centre->GetPosition());
  // The centre is a bare point, so a marking that needs an edge or a face cannot be built on it.
  EXPECT_FALSE(centre->HasDirection());
}

TEST(MeshMarkingRound, SphereThroughFourPoints) {
  TEnglishWords words;
  TScopedLengthUnit millimetres(1);
  TMeshMarking_Sphere sphere(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}), At({0, 0, 10}));
  sphere.Digits = 5;
  sphere.Recalculate();
  ExpectNear({0, 0, 0}, sphere.Centre);
  EXPECT_FLOAT_EQ(10, sphere.Radius);
  // CircleRadius belongs to the circle through the first three points. Here that circle goes round
  // the sphere's middle, so both radii are equal.
  EXPECT_FLOAT_EQ(10, sphere.CircleRadius);
  TMarkingValueUnit unit;
  EXPECT_FLOAT_EQ(20, sphere.GetValue(unit));
  std::vector<std::string> lines;
  sphere.GetInfoText(lines);
  ASSERT_EQ(5u, lines.size());
  // Radius, diameter, surface 4πr² and volume 4πr³/3 (in cm² and cm³), each after its caption.
  const auto value = [&](size_t i) { return lines[i].substr(lines[i].find(": ") + 2); };
  EXPECT_EQ("10.00000 mm", value(1));
  EXPECT_EQ("20.00000 mm", value(2));
  // 4π x 10² is 1256.637 mm² or 12.56637 cm². The volume below is 4188.79 mm³ or 4.18879 cm³, and
  // only its digits are compared, without the unit.
  EXPECT_EQ("12.56637 cm²", value(3));
  EXPECT_EQ("4.18879", value(4).substr(0, 7));

  // An off-centre fourth point: the centre moves along the circle's axis.
  TMeshMarking_Sphere raised(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}), At({0, 0, 20}));
  raised.Recalculate();
  // The centre (0, 0, c) is equally far from the circle and from the top: 100 + c² = (20 - c)²
  // gives c = 7.5, and the radius is 20 - 7.5 = 12.5.
  ExpectNear({0, 0, 7.5f}, raised.Centre);
  EXPECT_FLOAT_EQ(12.5f, raised.Radius);
}

TEST(MeshMarkingRound, DegenerateSpheresHaveNoDiameter) {
  TEnglishWords words;
  // Collinear first points, and a fourth point on the plane of the first three.
  TMeshMarking_Sphere collinear(At({0, 0, 0}), At({1, 0, 0}), At({2, 0, 0}), At({0, 0, 10}));
  TMeshMarking_Sphere flat(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}), At({0, -10, 0}));
  // This fourth point lies in the plane but inside the circle, while the one of flat lies on the
  // circle. Neither fixes a sphere.
  TMeshMarking_Sphere skewFlat(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}), At({3, 4, 0}));
  for (TMeshMarking_Sphere* sphere : {&collinear, &flat, &skewFlat}) {
    sphere->Digits = 1;
    EXPECT_NO_THROW(sphere->Recalculate());
    // The centre falls back to the first point. For the flat cases that is (10, 0, 0), so a centre
    // merely left at the origin would be noticed.
    ExpectNear(sphere->P0, sphere->Centre);
    EXPECT_EQ(0, sphere->Radius);
    TMarkingValueUnit unit;
    EXPECT_EQ(0, sphere->GetValue(unit));
    EXPECT_EQ("Ø0.0 mm", sphere->GetValueText());
    sphere->ResetSpecification();
    EXPECT_EQ(0, sphere->SpecifiedValue);
  }
}

TEST(MeshMarkingAngle, RightAngleAndItsLegs) {
  TEnglishWords words;
  // The vertex comes first, then the two leg points.
  TMeshMarking_Angle angle(At({0, 0, 0}), At({2, 0, 0}), At({0, 1, 0}));
  angle.Digits = 1;
  angle.Recalculate();
  TMarkingValueUnit unit;
  EXPECT_NEAR(90, angle.GetValue(unit), 1e-4);
  EXPECT_EQ(mvuAngle, unit);
  // R is the longer leg, 2. Both drawn legs end at 1.5 x 2 = 3 from the vertex, also the one whose
  // point is only 1 away.
  EXPECT_FLOAT_EQ(2, angle.R);
  ExpectNear({3, 0, 0}, angle.E1);
  ExpectNear({0, 3, 0}, angle.E2);
  // The arc point lies on the bisector, 1.5 from the vertex; 0.70711 is 1 / √2.
  ExpectNear({1.5f * 0.70711f, 1.5f * 0.70711f, 0}, angle.ArcPoint);
  EXPECT_EQ("90.0 °", angle.GetValueText());
  EXPECT_FALSE(angle.UseZBuffer);
  EXPECT_FALSE(angle.ScalesWithPart);
  std::vector<std::string> lines;
  angle.GetInfoText(lines);
  ASSERT_EQ(4u, lines.size());
  EXPECT_NE(std::string::npos, lines[1].find("(3.0/0.0/0.0)"));
  // The info line has no space before the degree sign, while the value text above has one.
  EXPECT_NE(std::string::npos, lines[3].find(": 90.0°"));
}

TEST(MeshMarkingAngle, OppositeAndZeroLegs) {
  TMeshMarking_Angle opposite(At({0, 0, 0}), At({2, 0, 0}), At({-1, 0, 0}));
  opposite.Recalculate();
  TMarkingValueUnit unit;
  EXPECT_NEAR(180, opposite.GetValue(unit), 1e-4);
  // The directions of opposite legs cancel out, so there is no bisector to follow and the arc
  // point stays at the vertex.
  ExpectNear({0, 0, 0}, opposite.ArcPoint);

  // A leg of length zero gives no angle. The vertex lies off the origin to show that the label
  // goes to the vertex itself, without the text vector being added.
  TMeshMarking_Angle zero(At({1, 1, 1}), At({1, 1, 1}), At({0, 1, 0}));
  zero.TextVector = {5, 5, 5};
  zero.Recalculate();
  EXPECT_EQ(0, zero.GetValue(unit));
  ExpectNear({1, 1, 1}, zero.LabelPoint);
}

TEST(MeshMarkingAngle, AngleBetweenEdges) {
  TMeshMarking_Angle_LineLine angle(At({1, 0, 0}, {4, 0, 0}), At({0, 2, 0}, {0, 3, 0}));
  angle.Recalculate();
  // The vertex is where the two extended lines meet. It lies on neither edge, as they start at x =
  // 1 and y = 2.
  ExpectNear({0, 0, 0}, angle.V);
  TMarkingValueUnit unit;
  EXPECT_NEAR(90, angle.GetValue(unit), 1e-3);
  // Legs towards the farther ends (5, 0, 0) and (0, 5, 0), lengthened to 1.5 x 5.
  ExpectNear({7.5f, 0, 0}, angle.E1, 1e-3f);
  ExpectNear({0, 7.5f, 0}, angle.E2, 1e-3f);
  // R is the distance from the vertex to the farther edge ends.
  EXPECT_FLOAT_EQ(5, angle.R);
}

TEST(MeshMarkingAnnotation, FirstLineIsTheValueText) {
  TMeshMarking_Annotation note(At({1, 2, 3}));
  EXPECT_EQ("", note.GetValueText());
  note.Annotations = {"first", "second"};
  note.TextVector = {10, 0, 0};
  note.Recalculate();
  EXPECT_EQ("first", note.GetValueText());
  const TMarkingLabel label = note.GetLabel();
  ExpectNear({11, 2, 3}, label.LabelPoint);
  ExpectNear({1, 2, 3}, label.LeaderPoint);
  EXPECT_TRUE(label.PlaceBeside);
  // The label carries no text of its own although the value text is not empty. It also asks to be
  // placed beside its point, which the measuring kinds do not.
  EXPECT_EQ("", label.Text);
  EXPECT_TRUE(note.UseZBuffer);
  EXPECT_FALSE(note.ScalesWithPart);
}

TEST(MeshMarkingText, NumbersUseAPointInAnyLocale) {
  TEnglishWords words;
  // German writes a decimal comma. Formatting that followed the process locale would give "1,500
  // mm".
  TScopedLocale german("de_DE.UTF-8");
  TMeshMarking_Distance_PointPoint distance(At({0, 0, 0}), At({1.5f, 0, 0}));
  distance.Digits = 3;
  distance.Recalculate();
  EXPECT_EQ("1.500 mm", distance.GetValueText());
  distance.LowerBorder = 1.25f;
  distance.UpperBorder = 1.75f;
  // Both borders use the digits of the value and share one unit at the end.
  EXPECT_EQ("(1.250-1.750 mm)", distance.GetToleranceText());
}

TEST(MeshMarkingDistance, PointToFaceTurnsTheNormalAsANormal) {
  // The face x + z = 0 of a part stretched to twice its width: in the world its normal is
  // (0.5, 0, 1), not the stretched direction (2, 0, 1).
  auto face = At({0, 0, 0}, {1, 0, 1});
  face->Placement = TMMatrix::CreateScalingXYZ(2, 1, 1);
  TMeshMarking_PointFace distance(At({2, 0, 0}), std::move(face));
  distance.Recalculate();
  // The point (2, 0, 0) times the normal (0.5, 0, 1) is 1, divided by the normal's length √1.25
  // gives about 0.894. The stretched direction would wrongly give 4 / √5, about 1.789.
  EXPECT_NEAR(1 / std::sqrt(1.25f), distance.Distance, 1e-5f);
}

TEST(MeshMarkingKinds, LabelsAndMeasurePoints) {
  TMeshMarking_Distance_PointPoint pointPoint(At({0, 0, 0}), At({10, 0, 0}));
  TMeshMarking_WallThickness wall(At({0, 0, 0}), At({0, 0, 3}));
  TMeshMarking_Distance_PointLine pointLine(At({0, 0, 0}, {0, 0, 5}), At({3, 4, 7}));
  TMeshMarking_Distance_LineLine lineLine(At({0, 0, 0}, {1, 0, 0}), At({0, 2, 1}, {0, 1, 0}));
  TMeshMarking_PointFace pointFace(At({1, 2, 5}), At({0, 0, 1}, {0, 0, 1}));
  TMeshMarking_CircleRadius circle(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}));
  TMeshMarking_Sphere sphere(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}), At({0, 0, 10}));
  TMeshMarking_Angle angle(At({0, 0, 0}), At({2, 0, 0}), At({0, 1, 0}));
  struct TCase {
    TMeshMarking* Marking;
    TVector3f A, B;  // measure points
    TVector3f Label, Leader;
  };
  // No text vector is set, so label and leader fall on the same point. It is the middle for the
  // distances, the far point for circle and sphere, and the arc point for the angle, where 1.06066
  // is 1.5 / √2.
  const TCase cases[] = {
      {&pointPoint, {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {5, 0, 0}},
      {&wall, {0, 0, 0}, {0, 0, 3}, {0, 0, 1.5f}, {0, 0, 1.5f}},
      {&pointLine, {3, 4, 7}, {0, 0, 7}, {1.5f, 2, 7}, {1.5f, 2, 7}},
      {&lineLine, {0, 0, 0}, {0, 0, 1}, {0, 0, 0.5f}, {0, 0, 0.5f}},
      {&pointFace, {1, 2, 5}, {1, 2, 1}, {1, 2, 3}, {1, 2, 3}},
      {&circle, {10, 0, 0}, {-10, 0, 0}, {-10, 0, 0}, {-10, 0, 0}},
      {&sphere, {10, 0, 0}, {-10, 0, 0}, {-10, 0, 0}, {-10, 0, 0}},
      {&angle, {0, 0, 0}, {0, 0, 0}, {1.06066f, 1.06066f, 0}, {1.06066f, 1.06066f, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(GetMarkingTypeText(c.Marking->GetKind()));
    c.Marking->Recalculate();
    // Starts with values that no case expects. The angle has no measure points and must still
    // overwrite them with zeros.
    TVector3f a{9, 9, 9}, b{9, 9, 9};
    c.Marking->GetMeasurePoints(a, b);
    ExpectNear(c.A, a);
    ExpectNear(c.B, b);
    const TMarkingLabel label = c.Marking->GetLabel();
    ExpectNear(c.Label, label.LabelPoint);
    ExpectNear(c.Leader, label.LeaderPoint);
    EXPECT_FALSE(label.PlaceBeside);
  }
}

TEST(MeshMarkingDraw, CircleDrawsItsLeaderInOpaqueLineColour) {
  TFakeGL gl;
  TMeshMarking_CircleRadius circle(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}));
  circle.TextVector = {-5, 0, 0};
  circle.Recalculate();
  circle.Draw(1);
  // The leader from the label point (-15, 0, 0) to the far point, with its lit arrow head.
  EXPECT_TRUE(gl.Called("glVertex3f(-15, 0, 0)"));
  const auto lighting = gl.CallsOf({"glEnable", "glDisable"});
  // back() on an empty list is undefined, so the test has to stop here if nothing was recorded.
  ASSERT_FALSE(lighting.empty());
  // Lighting is switched on for the arrow head only; it must be off again at the end, or later
  // lines would be drawn lit.
  EXPECT_EQ("glDisable(2896)", lighting.back());
  for (const std::string& call : gl.CallsStartingWith("glColor4f"))
    EXPECT_EQ(", 1)", call.substr(call.size() - 4)) << call;
  // Without any colour call the loop above would pass without having checked anything.
  EXPECT_FALSE(gl.CallsStartingWith("glColor4f").empty());
}
