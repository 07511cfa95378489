// The records of the three ways of initialisation, built from the values
// of the initialisation dialog. The records point into their holders, so a
// holder is neither copied nor moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/include/linkora.h"

namespace vantor::testprog {

// The values of the initialisation dialog, with its defaults.
struct InitialiseChoice {
  enum class Method : std::uint8_t { kManual, kFile, kDeclare };
  enum class Part : std::uint8_t { kCanLevel, kCncLevel };
  Method method = Method::kManual;
  Part part = Part::kCanLevel;
  bool kernelShared = true;
  std::uint8_t interfaceType = 0;
  std::uint8_t bitRate = 7;
  std::string driverName = "Ravund";
  std::uint8_t channel = 1;
  std::uint8_t coordinates = 1;
  std::uint8_t axes = 1;
  std::uint8_t interpolatedAxes = 1;
  std::string kernelProgram = "Motrix";
  std::string watchProgram = "Vigilo";
  std::string initialisationFile = "Servo.Ini";
};

// A bare program name (no folder) is taken from `programFolder`.
std::string ResolveProgramPath(const std::string& program, const std::string& programFolder);

class CanInitHolder {
 public:
  CanInitHolder(const InitialiseChoice& choice, const std::string& programFolder);
  CanInitHolder(const CanInitHolder&) = delete;
  CanInitHolder& operator=(const CanInitHolder&) = delete;
  LinkoraCanInitRecord& record() { return record_; }

 private:
  LinkoraCanHardwareParameters hardware_{};
  std::string deviceName_;
  std::string kernelPath_;
  std::string watchPath_;
  LinkoraCanInitRecord record_{};
};

class CncInitHolder {
 public:
  explicit CncInitHolder(const InitialiseChoice& choice);
  CncInitHolder(const CncInitHolder&) = delete;
  CncInitHolder& operator=(const CncInitHolder&) = delete;
  LinkoraCncInitRecord& record() { return record_; }

 private:
  std::vector<LinkoraCoordinateEntry> coordinates_;
  std::vector<LinkoraAxisEntry> axes_;
  LinkoraCncInitRecord record_{};
};

}  // namespace vantor::testprog
