#pragma once

// The program's name and version, one constant for the window's title, --version and the report.
namespace Program {

inline constexpr char name[] = "Tablewright 6 Import Utility";
inline constexpr char version[] = "6.02";

} // namespace Program
