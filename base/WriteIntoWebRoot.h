#pragma once
// The way every write into the web root other than an install goes (the page's file commands,
// uploads, server calls' files, lazy files, "internal.js"): on the web root's owner queue
// (base/WebRoot.h), after the changes asked for before it. A write asked for while a package
// stages lands in the root that is live after the swap, never in the old one the swap deletes.
//
// `write` does the writing and returns the answer to give once it has landed (the page's
// callback, a toast; empty for none), which then runs on the main queue. Called on the owner's
// queue itself (inside the reset or an install), `write` runs at once instead of waiting behind
// the change under way. `write` runs on another thread: it captures copies (names, paths, the
// reply handle PageReply) and weak references, never a screen object itself.
//
// Safe from any thread.

#include <functional>

using WebRootAnswer = std::function<void()>;

void writeIntoWebRoot(std::function<WebRootAnswer()> write);
