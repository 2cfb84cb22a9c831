// Whether two file names lead to the same file, so that no output overwrites the input or another output.
#ifndef ZOLT_CLI_SAMEFILE_H
#define ZOLT_CLI_SAMEFILE_H

namespace zolt {

// Existing files are compared by device and inode (any kind of file when anyKind, otherwise regular files only,
// so that an output may go to /dev/null twice); names of files not created yet by their resolved path.
bool sameFile(const char *a, const char *b, bool anyKind);

} // namespace zolt

#endif // ZOLT_CLI_SAMEFILE_H
