// The native system: the address space from /proc/self/maps, mmap and mprotect, and threads held
// still by a signal whose handler waits until it is released.

#include "Platform.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>

namespace detours
{
	namespace
	{
		// The kernel maps nothing below this, and user space ends at 47 bits.
		constexpr std::uintptr_t kLowestAddress = 0x10000;
		constexpr std::uintptr_t kAddressSpaceEnd = std::uintptr_t{1} << 47;

		struct Mapping
		{
			std::uintptr_t start = 0;
			std::uintptr_t end = 0;
			int protection = PROT_NONE;
		};

		// Calls `visit` for every line of /proc/self/maps, in rising address order, until it returns
		// false. Reads in place, without the heap: it runs while other threads are suspended.
		template <typename Visit> bool ForEachMapping(Visit visit)
		{
			// Plain open and read are used because stdio would allocate its buffer on the heap.
			const int file = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
			if (file < 0)
			{
				return false;
			}
			enum class Part
			{
				Start,
				End,
				Permissions,
				Rest,
			};
			// The parser's state lives outside the read loop, so a line split between two reads
			// goes on where it stopped.
			Part part = Part::Start;
			Mapping mapping;
			int permission = 0;
			bool going = true;
			std::array<char, 4096> buffer;
			ssize_t count = 0;
			while (going && (count = ::read(file, buffer.data(), buffer.size())) > 0)
			{
				for (ssize_t i = 0; i < count && going; ++i)
				{
					const char c = buffer[static_cast<std::size_t>(i)];
					const auto hex = [c] {
						// Gives the digit's value or -1. The start "7f" is built up as 7, then 7 *
						// 16 + 15 = 127.
						return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
					};
					switch (part)
					{
						case Part::Start:
							if (c == '-')
							{
								part = Part::End;
							}
							else if (hex() >= 0)
							{
								mapping.start = mapping.start * 16 + static_cast<std::uintptr_t>(hex());
							}
							break;
						case Part::End:
							if (c == ' ')
							{
								part = Part::Permissions;
								permission = 0;
							}
							else if (hex() >= 0)
							{
								mapping.end = mapping.end * 16 + static_cast<std::uintptr_t>(hex());
							}
							break;
						case Part::Permissions:
							if (permission == 0 && c == 'r')
							{
								mapping.protection |= PROT_READ;
							}
							if (permission == 1 && c == 'w')
							{
								mapping.protection |= PROT_WRITE;
							}
							if (permission == 2 && c == 'x')
							{
								mapping.protection |= PROT_EXEC;
							}
							// The field has four characters, as in "r-xp". The fourth says private
							// or shared and is not needed; the rest of the line is skipped up to
							// its newline.
							if (++permission == 4)
							{
								part = Part::Rest;
							}
							break;
						case Part::Rest:
							if (c == '\n')
							{
								going = visit(mapping);
								// The addresses are built by shifting digits in, so the next line
								// must start from zero.
								mapping = {};
								part = Part::Start;
							}
							break;
					}
				}
			}
			::close(file);
			return true;
		}

		// Gives the mapping around `address`, or the free gap between its neighbours. `protection`
		// may be null; it is written only when a mapping is found, since a gap has none.
		std::optional<MemoryRegion> QueryMaps(std::uintptr_t address, int* protection)
		{
			if (address >= kAddressSpaceEnd)
			{
				return std::nullopt;
			}
			if (address < kLowestAddress)
			{
				// Reported as neither free nor readable, so that nobody tries to allocate or read
				// there.
				return MemoryRegion{0, kLowestAddress, false, false, false};
			}
			std::optional<MemoryRegion> found;
			std::uintptr_t previousEnd = kLowestAddress;
			const bool read = ForEachMapping(
			    [&](const Mapping& mapping)
			    {
				    // The kernel may list a page of its own above user space. Stopping here leaves
				    // `found` empty, and the last gap is then built below.
				    if (mapping.start >= kAddressSpaceEnd)
				    {
					    return false;
				    }
				    if (address < mapping.start)
				    {
					    // Lines come in rising order, so the first mapping above `address` closes
					    // the gap. With one mapping ending at 0x20000 and the next starting at
					    // 0x50000, address 0x30000 gives base 0x20000 and size 0x30000.
					    found = MemoryRegion{previousEnd, mapping.start - previousEnd, true, false, false};
					    return false;
				    }
				    if (address < mapping.end)
				    {
					    found = MemoryRegion{mapping.start, mapping.end - mapping.start, false,
					                         (mapping.protection & PROT_READ) != 0,
					                         (mapping.protection & PROT_EXEC) != 0};
					    if (protection != nullptr)
					    {
						    *protection = mapping.protection;
					    }
					    return false;
				    }
				    // The maximum keeps the gap's start from falling below kLowestAddress when a
				    // mapping ends under it.
				    previousEnd = std::max(previousEnd, mapping.end);
				    return true;
			    });
			if (!read)
			{
				return std::nullopt;
			}
			if (!found)
			{
				found = MemoryRegion{previousEnd, kAddressSpaceEnd - previousEnd, true, false, false};
			}
			return found;
		}

		// --- holding threads still ---

		constexpr std::uint32_t kIdle = 0;
		constexpr std::uint32_t kRequested = 1; // the signal is on its way
		constexpr std::uint32_t kStopped = 2;   // the handler waits; the context may be read and changed
		constexpr std::uint32_t kReleased = 3;  // the handler may return
		constexpr std::uint32_t kAbandoned = 4; // the signal never arrived in time: the record is retired

		// One stop of one thread, shared by the suspender and the signal handler. The state goes
		// from idle to requested, stopped, released and back to idle; if the handler is too late
		// it goes from requested to abandoned and stays there.
		struct Suspension
		{
			std::atomic<std::uint32_t> state{kIdle};
			// Points into the stopped thread's signal frame, so it is valid only while the state
			// is kStopped.
			ucontext_t* context = nullptr;
			pthread_t thread{};
			// Kept apart from the state because the handler sets kIdle itself, before ResumeThread
			// has finished with the record.
			bool inUse = false;
		};
		// The futex call works on a plain 32-bit word, and a signal handler must not run into a
		// hidden lock.
		static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
		              std::atomic<std::uint32_t>::is_always_lock_free);

		// Never freed, so that a signal that comes late still finds its record.
		std::array<Suspension, 64> g_suspensions;
		// Held while a free record is searched for and claimed, so that two suspenders cannot take
		// the same one.
		std::mutex g_suspensionsMutex;

		// A function because SIGRTMIN is not a compile-time constant in glibc.
		int SuspendSignal()
		{
			return SIGRTMIN + 3;
		}

		// The kernel sleeps only if the word still holds `expected`, so a change just before the
		// call is not missed. It can return early, which is why callers check the state again in a
		// loop.
		void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* timeout)
		{
			::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
			          timeout, nullptr, 0);
		}

		void FutexWake(std::atomic<std::uint32_t>& word)
		{
			::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX,
			          nullptr, nullptr, 0);
		}

		// Runs in the suspended thread: says it stopped, then waits to be released. What the
		// suspender wrote into the context takes effect when the handler returns.
		void OnSuspendSignal(int, siginfo_t* info, void* context)
		{
			const int savedErrno = errno;
			// Only a queued signal carries a pointer; one sent with plain kill has no record and
			// is ignored.
			auto* suspension =
			    info->si_code == SI_QUEUE ? static_cast<Suspension*>(info->si_value.sival_ptr) : nullptr;
			if (suspension != nullptr)
			{
				// Stored before the state changes, so whoever sees kStopped finds the context set.
				suspension->context = static_cast<ucontext_t*>(context);
				std::uint32_t expected = kRequested;
				// Fails when the suspender has given up and set kAbandoned; the handler then
				// returns at once and the thread runs on.
				if (suspension->state.compare_exchange_strong(expected, kStopped))
				{
					FutexWake(suspension->state);
					while (suspension->state.load() == kStopped)
					{
						FutexWait(suspension->state, kStopped, nullptr);
					}
					// Tells ResumeThread that the handler has left its waiting loop and will not
					// change the state again.
					suspension->state.store(kIdle);
					FutexWake(suspension->state);
				}
			}
			// The futex calls may change errno, and the interrupted code could be about to read
			// it.
			errno = savedErrno;
		}

		void InstallSuspendHandler()
		{
			static std::once_flag once;
			std::call_once(once,
			               []
			               {
				               struct sigaction action = {};
				               action.sa_sigaction = &OnSuspendSignal;
				               // SA_SIGINFO delivers the record's pointer and the context;
				               // SA_RESTART lets many interrupted system calls go on instead of
				               // failing with EINTR.
				               action.sa_flags = SA_SIGINFO | SA_RESTART;
				               // Blocks the other signals meanwhile, so no other handler runs on a
				               // thread that counts as stopped.
				               sigfillset(&action.sa_mask);
				               sigaction(SuspendSignal(), &action, nullptr);
			               });
		}

		// The state is matched too, because an abandoned record stays in use and may name the same
		// thread as a later, successful stop.
		Suspension* SuspensionOf(void* handle, std::uint32_t state)
		{
			const auto thread = reinterpret_cast<pthread_t>(handle);
			for (Suspension& suspension : g_suspensions)
			{
				if (suspension.inUse && pthread_equal(suspension.thread, thread) &&
				    suspension.state.load() == state)
				{
					return &suspension;
				}
			}
			return nullptr;
		}

		void* const kCurrentThreadPseudoHandle = reinterpret_cast<void*>(static_cast<std::intptr_t>(-2));

		class PosixPlatform final : public Platform
		{
		public:
			std::size_t AllocationGranularity() override { return PageSize(); }
			std::size_t PageSize() override { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

			std::optional<MemoryRegion> Query(std::uintptr_t address) override
			{
				return QueryMaps(address, nullptr);
			}

			bool AllocateAt(std::uintptr_t address, std::size_t size) override
			{
				void* memory = ::mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_EXEC,
				                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
				if (memory == MAP_FAILED)
				{
					return false;
				}
				if (memory != reinterpret_cast<void*>(address)) // a kernel that took the address as a hint
				{
					::munmap(memory, size);
					return false;
				}
				return true;
			}

			void Free(std::uintptr_t address, std::size_t size) override
			{
				::munmap(reinterpret_cast<void*>(address), size);
			}

			std::optional<std::uint32_t> MakeWritable(std::uintptr_t address, std::size_t size) override
			{
				int protection = PROT_NONE;
				const std::optional<MemoryRegion> region = QueryMaps(address, &protection);
				// Execute permission stays on during the write, since running threads may have
				// code on the same page.
				if (!region || region->free ||
				    ::mprotect(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE | PROT_EXEC) !=
				        0)
				{
					return std::nullopt;
				}
				return static_cast<std::uint32_t>(protection);
			}

			bool RestoreProtection(std::uintptr_t address, std::size_t size, std::uint32_t previous) override
			{
				return ::mprotect(reinterpret_cast<void*>(address), size, static_cast<int>(previous)) == 0;
			}

			void FlushInstructionCache(std::uintptr_t address, std::size_t size) override
			{
				__builtin___clear_cache(reinterpret_cast<char*>(address),
				                        reinterpret_cast<char*>(address + size));
			}

			// The kernel's thread id, whereas IdentifyThread gives other threads their pthread_t
			// as id. The engine compares the first only with the transaction's owner and the
			// second only among the threads it was given.
			std::uint64_t CurrentThreadId() override { return static_cast<std::uint64_t>(::gettid()); }

			// A thread's handle here is its pthread_t; -2 is Windows' pseudo-handle of the caller.
			ThreadIdentity IdentifyThread(void* handle) override
			{
				if (handle == kCurrentThreadPseudoHandle ||
				    pthread_equal(reinterpret_cast<pthread_t>(handle), pthread_self()))
				{
					return {ThreadKind::Current, CurrentThreadId()};
				}
				return {ThreadKind::Other, reinterpret_cast<std::uint64_t>(handle)};
			}

			// Claims a record, queues the signal with its address and waits for the handler to
			// report. True means the thread stays in the handler until ResumeThread.
			bool SuspendThread(void* handle) override
			{
				InstallSuspendHandler();
				Suspension* suspension = nullptr;
				{
					const std::lock_guard lock(g_suspensionsMutex);
					for (Suspension& candidate : g_suspensions)
					{
						if (!candidate.inUse && candidate.state.load() == kIdle)
						{
							suspension = &candidate;
							suspension->inUse = true;
							suspension->thread = reinterpret_cast<pthread_t>(handle);
							// Set before the signal is sent, because the handler accepts only a
							// record in kRequested.
							suspension->state.store(kRequested);
							break;
						}
					}
				}
				if (suspension == nullptr)
				{
					return false;
				}
				sigval value{};
				value.sival_ptr = suspension;
				if (pthread_sigqueue(suspension->thread, SuspendSignal(), value) != 0)
				{
					suspension->state.store(kIdle);
					suspension->inUse = false;
					return false;
				}
				// A thread that blocks the signal never stops: give up after a while.
				const timespec step{0, 10'000'000};
				// At most 300 waits of 10 ms, so about 3 seconds.
				for (int waited = 0; waited < 300 && suspension->state.load() == kRequested; ++waited)
				{
					FutexWait(suspension->state, kRequested, &step);
				}
				std::uint32_t expected = kRequested;
				// Settles the race with a handler that arrives just now: one exchange wins. If
				// this one fails, the thread has stopped after all and the call succeeds. If it
				// wins, the record stays in use for good, so a late signal cannot disturb another
				// stop.
				if (suspension->state.compare_exchange_strong(expected, kAbandoned))
				{
					return false;
				}
				return true;
			}

			void ResumeThread(void* handle) override
			{
				Suspension* suspension = SuspensionOf(handle, kStopped);
				if (suspension == nullptr)
				{
					return;
				}
				suspension->state.store(kReleased);
				FutexWake(suspension->state);
				// Waits until the handler has let go of the record; giving it back earlier would
				// let its last store hit a new request.
				while (suspension->state.load() == kReleased)
				{
					FutexWait(suspension->state, kReleased, nullptr);
				}
				const std::lock_guard lock(g_suspensionsMutex);
				suspension->inUse = false;
			}

			std::optional<std::uintptr_t> InstructionPointer(void* handle) override
			{
				const Suspension* suspension = SuspensionOf(handle, kStopped);
				if (suspension == nullptr)
				{
					return std::nullopt;
				}
				return static_cast<std::uintptr_t>(suspension->context->uc_mcontext.gregs[REG_RIP]);
			}

			bool SetInstructionPointer(void* handle, std::uintptr_t address) override
			{
				Suspension* suspension = SuspensionOf(handle, kStopped);
				if (suspension == nullptr)
				{
					return false;
				}
				suspension->context->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(address);
				return true;
			}
		};
	} // namespace

	Platform& SystemPlatform()
	{
		static PosixPlatform platform;
		return platform;
	}
} // namespace detours
