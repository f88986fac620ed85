#pragma once

// In-process entry of the manifest tool. All argc strings are the tool's
// command words (there is no program-name slot). Returns 0 on success and -1
// when the command failed, after writing "Error: " and the message to
// standard error.
int executeKestrel(int argc, char** argv);
