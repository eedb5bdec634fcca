#pragma once

// Embeds the dotted version text of a binary so that CZQ_Base_File::GetFileVersion can
// read it back from the file. Use it once, in a source file of the executable or shared
// library itself: objects of a static library that nothing references are not linked in.
//
//   ZQ_DEFINE_FILE_VERSION("1.0.0.1")
//
// The marker is one string literal, "ZQ-FILE-VERSION:" followed by the version and a NUL.
// "used" keeps the compiler from dropping the otherwise unreferenced array.
#define ZQ_DEFINE_FILE_VERSION(version)                                                                                \
    __attribute__((used)) static const char zq_file_version_marker[] = "ZQ-FILE-VERSION:" version
