// Running statistics of a series of values, kept in XML, and the reading of numbers that users
// type, where a comma serves as the decimal point too.
#pragma once

#include <cstdint>
#include <string>

class TXMLNode;

class TSimpleStat {
public:
  int32_t Count = 0;
  double Min = 0;
  double Max = 0;
  double Sum = 0;
  double SumSquared = 0;
  // Valid after Finish.
  double Mean = 0;
  double StdDev = 0;

  void Add(double x);
  // Mean and population standard deviation; without values every field becomes 0.
  void Finish();
  // The children "count", "min", "max", "sum" and "sumsquared".
  void SaveToXML(TXMLNode& node) const;
  // Reads the five children back and finishes; a missing child raises "Value <name> not found".
  void LoadFromXML(const TXMLNode& node);
};

// Every ',' is taken as '.', then the text is read as StrToFloat does and rounded to single
// precision. Bad text raises EConvertError "\"<text>\" is an invalid float".
float StringToFloat(const std::string& text);
float StringToFloatDefault(const std::string& text, float defaultValue);
