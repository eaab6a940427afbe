// Windows: VirtualQuery, VirtualAlloc and VirtualProtect near the target, SuspendThread and the
// thread context for the threads the plug-in names.

#include <windows.h>

#include "Platform.h"

namespace detours
{
	namespace
	{
		// GetSystemInfo runs once, on the first call; later calls return the cached copy. C++
		// guards the initialisation of a local static against threads that arrive together.
		const SYSTEM_INFO& SystemInfo()
		{
			static const SYSTEM_INFO info = []
			{
				SYSTEM_INFO result{};
				GetSystemInfo(&result);
				return result;
			}();
			return info;
		}

		bool ProtectionAllowsRead(DWORD protection)
		{
			// Guard and no-access are tested first because PAGE_GUARD is a modifier on top of a
			// base protection: PAGE_READWRITE | PAGE_GUARD would pass the test below, yet reading
			// such a page raises an exception.
			if ((protection & (PAGE_GUARD | PAGE_NOACCESS)) != 0)
			{
				return false;
			}
			return (protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
			                      PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
		}

		bool ProtectionAllowsExecute(DWORD protection)
		{
			return (protection & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
			                      PAGE_EXECUTE_WRITECOPY)) != 0;
		}

		// GetThreadContext waits until a thread that SuspendThread asked to stop has stopped.
		bool ReadContext(void* handle, CONTEXT& context)
		{
			context = {};
			context.ContextFlags = CONTEXT_CONTROL;
			// CONTEXT_CONTROL limits the read to the control registers, Rip among them.
			// SetInstructionPointer hands the same structure back, so the other registers stay
			// untouched.
			return GetThreadContext(handle, &context) != 0;
		}

		class WindowsPlatform final : public Platform
		{
		public:
			std::size_t AllocationGranularity() override { return SystemInfo().dwAllocationGranularity; }
			std::size_t PageSize() override { return SystemInfo().dwPageSize; }

			std::optional<MemoryRegion> Query(std::uintptr_t address) override
			{
				const auto lowest =
				    reinterpret_cast<std::uintptr_t>(SystemInfo().lpMinimumApplicationAddress);
				const auto highest =
				    reinterpret_cast<std::uintptr_t>(SystemInfo().lpMaximumApplicationAddress);
				if (address > highest)
				{
					return std::nullopt;
				}
				if (address < lowest)
				{
					// Everything below the lowest usable address is one region that is not free,
					// so a walk that continues at base + size goes on at `lowest`.
					return MemoryRegion{0, lowest, false, false, false};
				}
				MEMORY_BASIC_INFORMATION info{};
				if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof(info)) == 0)
				{
					return std::nullopt;
				}
				MemoryRegion region;
				// VirtualQuery rounds `address` down to its page and counts the size from there,
				// so the base need not be where the run of like pages begins.
				region.base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
				region.size = info.RegionSize;
				region.free = info.State == MEM_FREE;
				const bool committed = info.State == MEM_COMMIT;
				// Protect has a defined meaning only for committed pages, hence the state is
				// checked first.
				region.readable = committed && ProtectionAllowsRead(info.Protect);
				region.executable = committed && ProtectionAllowsExecute(info.Protect);
				return region;
			}

			bool AllocateAt(std::uintptr_t address, std::size_t size) override
			{
				if (address == 0) // VirtualAlloc would take it as "anywhere"
				{
					return false;
				}
				void* memory = VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT,
				                            PAGE_EXECUTE_READ);
				if (memory == nullptr)
				{
					return false;
				}
				// A reservation is rounded down to the allocation granularity: with 64 KB, a
				// request for 0x12345000 may yield 0x12340000. Such a block is given back and
				// counts as a failure.
				if (memory != reinterpret_cast<void*>(address))
				{
					VirtualFree(memory, 0, MEM_RELEASE);
					return false;
				}
				return true;
			}

			void Free(std::uintptr_t address, std::size_t) override
			{
				// MEM_RELEASE requires a size of 0 and the exact base of the reservation, which is
				// the address AllocateAt succeeded with.
				VirtualFree(reinterpret_cast<void*>(address), 0, MEM_RELEASE);
			}

			std::optional<std::uint32_t> MakeWritable(std::uintptr_t address, std::size_t size) override
			{
				DWORD previous = 0;
				if (!VirtualProtect(reinterpret_cast<void*>(address), size, PAGE_EXECUTE_READWRITE,
				                    &previous))
				{
					return std::nullopt;
				}
				return previous;
			}

			bool RestoreProtection(std::uintptr_t address, std::size_t size, std::uint32_t previous) override
			{
				// VirtualProtect fails without a place for the old protection, even when nobody
				// wants it.
				DWORD ignored = 0;
				return VirtualProtect(reinterpret_cast<void*>(address), size, previous, &ignored) != 0;
			}

			void FlushInstructionCache(std::uintptr_t address, std::size_t size) override
			{
				::FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<const void*>(address), size);
			}

			std::uint64_t CurrentThreadId() override { return GetCurrentThreadId(); }

			ThreadIdentity IdentifyThread(void* handle) override
			{
				const DWORD id = GetThreadId(handle); // also for the pseudo-handle
				if (id == 0)
				{
					return {ThreadKind::Invalid, 0};
				}
				// Ids are compared rather than handles, since one thread can have several handles.
				return {id == GetCurrentThreadId() ? ThreadKind::Current : ThreadKind::Other, id};
			}

			bool SuspendThread(void* handle) override
			{
				// The result is the previous suspend count, so 0 means success and only -1 means
				// failure.
				if (::SuspendThread(handle) == static_cast<DWORD>(-1))
				{
					return false;
				}
				CONTEXT context;
				// The context is read for the wait alone and then dropped. When that fails, the
				// suspension is undone, so false leaves no extra suspend count behind.
				if (!ReadContext(handle, context))
				{
					::ResumeThread(handle);
					return false;
				}
				return true;
			}

			void ResumeThread(void* handle) override { ::ResumeThread(handle); }

			std::optional<std::uintptr_t> InstructionPointer(void* handle) override
			{
				CONTEXT context;
				if (!ReadContext(handle, context))
				{
					return std::nullopt;
				}
				return static_cast<std::uintptr_t>(context.Rip);
			}

			bool SetInstructionPointer(void* handle, std::uintptr_t address) override
			{
				CONTEXT context;
				if (!ReadContext(handle, context))
				{
					return false;
				}
				// Only Rip changes; the stack pointer and flags go back as they were just read.
				context.Rip = address;
				return SetThreadContext(handle, &context) != 0;
			}
		};
	} // namespace

	Platform& SystemPlatform()
	{
		static WindowsPlatform platform;
		return platform;
	}
} // namespace detours
