// Where a process stands: what a runtime error message adds, so that a game author can find
// the statement that failed.
#pragma once
#include <string>
#include <vector>

namespace brova {

class TProcess;

class TRTTI;

// " (Class.method in FILE, near line N)" for the innermost frame of p, " (Class in FILE, near
// line N)" in a class body, without the line when the code records no position there or the
// source cannot be read; empty when p has no frame or its class was not read from a source
// file. When the innermost frame is the kernel's, the game's frame that called into the kernel
// follows (", called from Game.method in FILE, near line N").
std::string SourcePlace(const TProcess* p);

// A source path as the author knows it: below the current folder (the page's folder, or where
// --run was started) it is shown relative to it.
std::string ShownPath(const std::string& src);

// A class of the kernel library (in the tree's `classes` or `modules` list), as opposed to a
// game's classes, a --run script and construction scripts.
bool IsKernelClass(const TRTTI& cls);

// The source lines from `around` before the line SourcePlace names to `around` after it, each
// "  N: text", the line itself marked "> N: text"; empty when SourcePlace names no line.
std::vector<std::string> SourceListing(const TProcess* p, int around);

} // namespace brova
