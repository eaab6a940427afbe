#pragma once

namespace Visora
{
	// The plug-in's hooks over the host's functions, in one transaction: the face console command
	// handler (its fall-back then runs the host's own) and the face update (the host's own is never
	// called again).

	// Opens the transaction and attaches both hooks: the host's first instructions are read and
	// moved, the trampolines allocated and the targets made writable, and no host byte is written.
	// False after "Hooks attachment error %d." with the first attach's error; the transaction is
	// then aborted.
	bool PrepareHooks();

	// Commits the prepared hooks; once it returns true both are in place. False after "Hooks
	// attachment error %d." with the commit's error, in which case no hook is in place. With only
	// the calling thread enlisted, a commit after good attaches does not fail.
	bool CommitHooks();
} // namespace Visora
