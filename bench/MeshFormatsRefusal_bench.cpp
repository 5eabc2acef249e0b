// How long the VRML and X3D readers take to refuse small files that ask for far more than they
// hold (and to read two such chains short enough to stay within the limits): 30 levels of doubling (prototypes in prototypes, DEF/USE, both), a prototype's field of
// 100,000 numbers used at 1,000 IS, an X3D prototype value connected 4,000 times, and X3D
// DEF/USE doubling of a box. The files
// are made by the benchmark, as the probe that found them made them; each read goes through
// the reader the table of mesh readers gives the extension. The refusal's message and the peak
// resident memory above the process's before the run are reported.
#include "bench/BenchMemory.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/MeshReaderTable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string Header = "#VRML V2.0 utf8\n";
const std::string Tetrahedron =
    "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 10 0 0, 0 10 0, 0 0 10 "
    "] } coordIndex [ 0 2 1 -1 0 1 3 -1 1 2 3 -1 0 3 2 -1 ] } }";

std::string Level(int i) { return std::to_string(i); }

// PROTO P<i> { Group { children [ P<i-1> { } P<i-1> { } ] } }.
std::string PrototypesDoubling(int levels = 30) {
  std::string text = Header + "PROTO P0 [ ] { " + Tetrahedron + " }\n";
  for (int i = 1; i <= levels; ++i) {
    text += "PROTO P" + Level(i) + " [ ] { Group { children [ P" + Level(i - 1) + " { } P" +
            Level(i - 1) + " { } ] } }\n";
  }
  return text + "P" + Level(levels) + " { }\n";
}

// DEF L<i> Group { children [ USE L<i-1> USE L<i-1> ] }.
std::string DefUseDoubling(int levels = 30) {
  std::string text = Header + "DEF L0 Group { children [ " + Tetrahedron + " ] }\n";
  for (int i = 1; i <= levels; ++i) {
    text += "DEF L" + Level(i) + " Group { children [ USE L" + Level(i - 1) + " USE L" +
            Level(i - 1) + " ] }\n";
  }
  return text;
}

// The DEF/USE doubling nested inside one prototype's body.
std::string DefUseDoublingInAPrototype() {
  std::string inner = "DEF L0 Group { children [ " + Tetrahedron + " ] }";
  for (int i = 1; i <= 30; ++i) {
    inner = "DEF L" + Level(i) + " Group { children [ " + inner + " USE L" + Level(i - 1) +
            " ] }";
  }
  return Header + "PROTO D [ ] { " + inner + " }\nD { }\n";
}

// PROTO Q<i> { Group { children [ DEF X<i> Q<i-1> { } USE X<i> ] } }.
std::string PrototypesDoublingThroughDefUse() {
  std::string text = Header + "PROTO Q0 [ ] { " + Tetrahedron + " }\n";
  for (int i = 1; i <= 30; ++i) {
    text += "PROTO Q" + Level(i) + " [ ] { Group { children [ DEF X" + Level(i) + " Q" +
            Level(i - 1) + " { } USE X" + Level(i) + " ] } }\n";
  }
  return text + "Q30 { }\n";
}

// A field of 100,000 numbers used at 1,000 IS: 224 KB asking for 200 MB of text.
std::string FieldUsedAThousandTimes() {
  std::string text = Header + "PROTO M [ field MFFloat f [";
  for (int i = 0; i < 100000; ++i) text += " 1";
  text += " ] ] { Group { children [";
  for (int i = 0; i < 1000; ++i) text += " WorldInfo { info IS f }";
  return text + " ] } }\nM { }\n" + Tetrahedron + "\n";
}

// A value of 100,000 numbers connected 4,000 times: 0.3 MB asking for 800 MB of copies.
std::string ValueConnectedManyTimes() {
  std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<X3D><Scene><ProtoDeclare "
                     "name='M'><ProtoInterface><field name='f' type='MFFloat' value='";
  for (int i = 0; i < 100000; ++i) text += " 1";
  text += "'/></ProtoInterface><ProtoBody><Group>";
  for (int i = 0; i < 4000; ++i) {
    text += "<WorldInfo><IS><connect nodeField='info' protoField='f'/></IS></WorldInfo>";
  }
  return text + "</Group></ProtoBody></ProtoDeclare><ProtoInstance name='M'/></Scene></X3D>";
}

// An X3D box placed by a DEF at the top, then each level a group of two uses of the level
// before, each level placed at the top as well: 2^(levels + 1) - 1 boxes of 54 numbers each
// from a file of about 2 KB.
std::string X3DDefUseDoubling(int levels) {
  std::string text =
      "<?xml version='1.0' encoding='UTF-8'?>\n<X3D><Scene><Group DEF='l0'><Shape><IndexedFaceSet "
      "coordIndex='0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 1 2 6 5 -1 2 3 7 6 -1 3 0 4 7 -1'>"
      "<Coordinate point='0 0 0, 1 0 0, 1 1 0, 0 1 0, 0 0 1, 1 0 1, 1 1 1, 0 1 1'/>"
      "</IndexedFaceSet></Shape></Group>";
  for (int i = 1; i <= levels; ++i) {
    text += "<Group DEF='l" + Level(i) + "'><Group USE='l" + Level(i - 1) + "'/><Group USE='l" +
            Level(i - 1) + "'/></Group>";
  }
  return text + "</Scene></X3D>";
}

void Refuse(benchmark::State& state, const char* extension, const std::string& text) {
  const TMeshReaderEntry* reader = FindMeshReader(extension);
  ResetPeak();
  const int64_t base = StatusKiB("VmRSS");
  std::string message;
  for (auto _ : state) {
    TMemoryStream stream;
    stream.WriteString(text);
    stream.SetPosition(0);
    TProgressHandler progress;
    try {
      reader->ReadStream(stream, std::string("refused") + extension, nullptr, &progress, nullptr);
      message = "read";
    } catch (const EKorvane& e) {
      message = e.what();
    }
  }
  state.SetLabel(message);
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.counters["peak_MiB"] = static_cast<double>(StatusKiB("VmHWM") - base) / 1024;
}

void BM_VRMLPrototypesDoubling(benchmark::State& state) {
  Refuse(state, ".wrl", PrototypesDoubling());
}
// The same chain 15 levels deep is within the limits: 32,768 shapes are read.
void BM_VRMLPrototypesDoubling15Levels(benchmark::State& state) {
  Refuse(state, ".wrl", PrototypesDoubling(15));
}
void BM_VRMLDefUseDoubling(benchmark::State& state) { Refuse(state, ".wrl", DefUseDoubling()); }
// 19 levels, every level also placed at the top: 1,048,575 tetrahedra, far more faces than a
// file holding one tetrahedron may place. 17 levels, 262,143 tetrahedra, are within the limits.
void BM_VRMLDefUseDoubling19Levels(benchmark::State& state) {
  Refuse(state, ".wrl", DefUseDoubling(19));
}
void BM_VRMLDefUseDoubling17Levels(benchmark::State& state) {
  Refuse(state, ".wrl", DefUseDoubling(17));
}
void BM_VRMLDefUseDoublingInAPrototype(benchmark::State& state) {
  Refuse(state, ".wrl", DefUseDoublingInAPrototype());
}
void BM_VRMLPrototypesDoublingThroughDefUse(benchmark::State& state) {
  Refuse(state, ".wrl", PrototypesDoublingThroughDefUse());
}
void BM_VRMLFieldUsedAThousandTimes(benchmark::State& state) {
  Refuse(state, ".wrl", FieldUsedAThousandTimes());
}
void BM_X3DValueConnectedManyTimes(benchmark::State& state) {
  Refuse(state, ".x3d", ValueConnectedManyTimes());
}
// 18 levels: 524,287 boxes, 28 million numbers, far more than a 2 KB document may place.
// 13 levels, 16,383 boxes, are within the limits.
void BM_X3DDefUseDoubling18Levels(benchmark::State& state) {
  Refuse(state, ".x3d", X3DDefUseDoubling(18));
}
void BM_X3DDefUseDoubling13Levels(benchmark::State& state) {
  Refuse(state, ".x3d", X3DDefUseDoubling(13));
}

}  // namespace

BENCHMARK(BM_VRMLPrototypesDoubling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VRMLPrototypesDoubling15Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VRMLDefUseDoubling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VRMLDefUseDoubling19Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VRMLDefUseDoubling17Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VRMLDefUseDoublingInAPrototype)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VRMLPrototypesDoublingThroughDefUse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VRMLFieldUsedAThousandTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X3DValueConnectedManyTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X3DDefUseDoubling18Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X3DDefUseDoubling13Levels)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
