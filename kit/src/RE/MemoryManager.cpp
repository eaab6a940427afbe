/*
 * Allocates and frees on the game's own heap, reaching the manager and both entry points by ID.
 * Blocks from HeapAllocate must go back through HeapFree.
 */
#include "RE/MemoryManager.h"

#include <new>

#include "RE/GameCall.h"
#include "REL/Relocation.h"

namespace RE
{
	namespace
	{
		struct MemoryManager;

		RE_CALLS_GAME_CODE MemoryManager* Manager()
		{
			using GetSingleton = MemoryManager* (*)();
			return reinterpret_cast<GetSingleton>(REL::ID(kHeapManagerId).address())();
		}
	} // namespace

	RE_CALLS_GAME_CODE void* HeapAllocate(std::size_t size)
	{
		using Allocate =
		    void* (*)(MemoryManager * manager, std::size_t size, std::int32_t alignment, bool aligned);
		void* block =
		    reinterpret_cast<Allocate>(REL::ID(kHeapAllocateId).address())(Manager(), size, 0, false);
		// Turns null into an exception, so callers may use the block unchecked.
		if (block == nullptr)
		{
			throw std::bad_alloc();
		}
		return block;
	}

	RE_CALLS_GAME_CODE void HeapFree(void* block) noexcept
	{
		if (block == nullptr)
		{
			return;
		}
		using Free = void (*)(MemoryManager * manager, void* block, bool aligned);
		// The last argument repeats the unaligned choice made in HeapAllocate.
		reinterpret_cast<Free>(REL::ID(kHeapFreeId).address())(Manager(), block, false);
	}
} // namespace RE
