// The engine's command line: a program, switches in the order they were first
// added (a switch added again keeps its place and takes the new value) and
// plain arguments. Switch names are stored without their leading hyphens.
#pragma once

#include <map>
#include <vector>

#include "cef/CefBase.h"

class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  using SwitchMap = std::map<CefString, CefString>;
  using ArgumentList = std::vector<CefString>;
  using SwitchList = std::vector<std::pair<CefString, CefString>>;

  static CefRefPtr<CefCommandLine> CreateCommandLine();

  // argv[0] is the program; "--name" and "--name=value" are switches, a lone
  // "--" ends the switches, everything else is an argument.
  void InitFromArgv(int argc, const char* const* argv);
  void InitFromString(const CefString& commandLine);
  void Reset();

  CefString GetProgram() const { return program_; }
  void SetProgram(const CefString& program) { program_ = program; }

  bool HasSwitches() const { return !switches_.empty(); }
  bool HasSwitch(const CefString& name) const;
  CefString GetSwitchValue(const CefString& name) const;
  void GetSwitches(SwitchMap& switches) const;
  // Switches in order, for tests and for building an argument vector.
  const SwitchList& GetOrderedSwitches() const { return switches_; }
  void AppendSwitch(const CefString& name);
  void AppendSwitchWithValue(const CefString& name, const CefString& value);

  bool HasArguments() const { return !arguments_.empty(); }
  void GetArguments(ArgumentList& arguments) const { arguments = arguments_; }
  void AppendArgument(const CefString& argument) { arguments_.push_back(argument); }

  // Program, "--name[=value]" switches, then arguments.
  void GetArgv(std::vector<CefString>& argv) const;
  CefString GetCommandLineString() const;

  // Strips one leading "--" or "-".
  static std::u16string NormalizeSwitchName(const CefString& name);

 private:
  CefString program_;
  SwitchList switches_;
  ArgumentList arguments_;
};
