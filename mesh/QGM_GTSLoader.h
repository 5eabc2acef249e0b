// Line reader and field parser of GTS text meshes: a counts line, then one line per vertex
// (x y z), per edge (two vertex numbers) and per face (three edge numbers). The GTS mesh reader
// drives it and gives the numbers their meaning.
#pragma once

#include <cstdint>
#include <string>

class TStream;

class TGtsFileLoader {
public:
  static constexpr int32_t BufferSize = 1024;

  // The stream is read from its current position; it is freed with the loader when owned.
  TGtsFileLoader(TStream* stream, bool ownsStream);
  ~TGtsFileLoader();
  TGtsFileLoader(const TGtsFileLoader&) = delete;
  TGtsFileLoader& operator=(const TGtsFileLoader&) = delete;

  // The text up to the next line break, which is left for the next call; with skip, line
  // breaks in front of the line are passed first. Empty at the end of the data.
  void ReadLine(bool skip, std::string& line);
  bool IsEOF() const { return EndOfData; }
  // The next line that is neither empty nor a "#" comment; returns the end-of-data flag.
  bool ReadDataLine(std::string& line);

  // Each parser reads one data line and splits it at single blanks; the last field is the
  // rest of the line. Too few blanks raise "invalid GTS header" (…coordinate, …index pair,
  // …index triple); a field that is no number raises EConvertError.
  void ReadHeader();
  void ReadCoordinate(float& x, float& y, float& z);
  void ReadIndexPair(int32_t& first, int32_t& second);
  void ReadIndexTriple(int32_t& first, int32_t& second, int32_t& third);

  int32_t GetVertexCount() const { return VertexCount; }
  int32_t GetEdgeCount() const { return EdgeCount; }
  int32_t GetFaceCount() const { return FaceCount; }

private:
  TStream* Stream;
  bool OwnsStream;
  char Buffer[BufferSize];
  int32_t Position = BufferSize;  // at the end: the next read refills the buffer
  int32_t ValidBytes = 0;
  int32_t VertexCount = 0;
  int32_t EdgeCount = 0;
  int32_t FaceCount = 0;
  bool EndOfData = false;
};
