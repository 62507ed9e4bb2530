// csv_writer.h: the report files the client manager keeps on the server: one
// spreadsheet-ready table per file, UTF-16 little-endian with the byte-order
// mark FF FE, fields separated by TAB, records ended by CR LF.
//
// A field is its value with TAB, CR and LF as blanks (a value never splits
// a record or a column), an apostrophe before it when it would start a
// spreadsheet formula (common/spreadsheet_cell.h), every double quote
// doubled, enclosed in double quotes when it holds a comma. A field is at most
// kCsvFieldMaxChars code units (quotes included); a longer value is cut to
// fit, never splitting a surrogate pair or a doubled quote.
//
// The file is written to a temporary file beside the path and takes the
// path's name only when CloseCSVFile has flushed it to disk, so a reader
// sees the old report or the new one, never half of one.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCsvFieldMaxChars = 1023;

// Starts a new file for `path` (UTF-16, terminated) and writes the
// byte-order mark; *fd is its descriptor, -1 on failure. An existing file at
// the path is made writable first (a read-only report is replaced like any
// other), opened without following a symbolic link and changed through its
// descriptor; that failing is traced and the call goes on. False, *fd = -1, for
// a null path or fd, and when the temporary file cannot be made (traced with
// the path and errno).
bool CreateCSVFile(const char16_t* path, int* fd);

// Appends one record of `count` values to the file. A null value is skipped
// with its separator, so later fields move one column left: pass "" for an
// empty column. False for a null array or fd -1, and when a write fails:
// the fields written so far stay, followed by the line end.
bool AddCSVRecord(int fd, uint32_t count, const char16_t* const* values);

// Flushes the file to disk, closes it and renames it over the path given to
// CreateCSVFile. True for -1 (nothing to close). False, after closing, when
// the file could not be flushed or renamed: the old file at the path, if
// any, is then left as it was and the temporary file removed.
bool CloseCSVFile(int fd);
