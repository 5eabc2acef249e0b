// Writes VRML 2.0 text: TAB-indented lines ending in CR LF, brace blocks, and bracketed lists
// that break after the item that takes a line past 80 characters.
#pragma once

#include "foundation/FileStreams.h"

#include <cstdint>
#include <initializer_list>
#include <string>

class TVRMLWriter {
public:
  // The layout switches put three vectors or three faces on each list line instead.
  TVRMLWriter(TStream& stream, bool threeVectorsPerLine, bool threeFacesPerLine);
  // Writes out what is buffered.
  ~TVRMLWriter();
  TVRMLWriter(const TVRMLWriter&) = delete;
  TVRMLWriter& operator=(const TVRMLWriter&) = delete;

  void WriteLine(const std::string& text);
  // Unindented.
  void WriteComment(const std::string& text);
  void NewLine();
  // The signature line, the creator comment and an empty line.
  void WriteHeader();
  void BeginNode(const std::string& text);
  void EndNode();
  void BeginList(const std::string& name);
  void EndList();
  // The last item of a list has no comma.
  void WriteVector3(float x, float y, float z, bool last);
  void WriteVector2(float u, float v, bool last);
  void WriteIndex(int32_t value, bool last);
  // Raises when the stream did not take every byte.
  void finish();

private:
  void WriteIndent();
  void WriteVector(std::initializer_list<float> components, bool last);
  void WriteItem(const std::string& item, bool threePerLine, int32_t itemsPerLine);

  TBufferedStreamWriter Target;
  int32_t Level = 0;
  int32_t LineLength = 0;
  bool ThreeVectorsPerLine;
  bool ThreeFacesPerLine;
  int32_t ItemCount = 0;
};
