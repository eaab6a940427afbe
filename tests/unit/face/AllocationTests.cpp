// Counts heap allocations made by face updates: ordinary updates must make none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "FaceFixture.h"
#include "FakeHost.h"
#include "face/FaceUpdate.h"

namespace
{
	thread_local bool t_counting = false;
	std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
	if (t_counting)
	{
		++g_allocations;
	}
	if (void* block = std::malloc(size ? size : 1))
	{
		return block;
	}
	throw std::bad_alloc();
}
void operator delete(void* block) noexcept
{
	std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
	std::free(block);
}
void* operator new[](std::size_t size)
{
	return operator new(size);
}
void operator delete[](void* block) noexcept
{
	std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
	std::free(block);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	if (t_counting)
	{
		++g_allocations;
	}
	return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
	return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
	std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
	std::free(block);
}

namespace Visora
{
	namespace
	{
		void HostStep(FaceAnimationState*, float) {}
		void HostFinalStep(FaceAnimationState*) {}
		void HostReset(FaceAnimationState*, float, bool, bool, bool, bool) {}

		long AllocationsOver(testing::TestFace& face, int updates)
		{
			// The test's weight sets note their first virtual call in a map: not the update's doing.
			UpdateFaceAnimation(&face.state, 0.016f);
			g_allocations = 0;
			t_counting = true;
			for (int i = 0; i < updates; ++i)
			{
				face.state.eyeTargetHeading = (i % 50) * 0.01f;
				UpdateFaceAnimation(&face.state, 0.016f);
			}
			t_counting = false;
			return g_allocations.load();
		}

		TEST(FaceUpdateAllocations, OrdinaryUpdatesAllocateNothingOnTheHeap)
		{
			testing::InstallFakeHost({{HostIds::FaceStepModifiers, testing::AddressOf(&HostStep)},
			                          {HostIds::FaceStepPhonemes, testing::AddressOf(&HostStep)},
			                          {HostIds::FaceStepFinal, testing::AddressOf(&HostFinalStep)},
			                          {HostIds::FaceReset, testing::AddressOf(&HostReset)}});
			ResolveFaceUpdateSteps();
			testing::HostValues::Fresh();
			testing::TestFace face; // the host's counts: 17, 17, 16 and a pass-through set
			face.state.blinkTimer = 0.0f;
			EXPECT_EQ(AllocationsOver(face, 5000), 0);

			testing::TestFace large(60, 60, 60, 60); // still within the work arrays' bound
			EXPECT_EQ(AllocationsOver(large, 500), 0);

			testing::TestFace huge(17, 300, 16, 8); // beyond it: the heap is used, and only then
			EXPECT_GT(AllocationsOver(huge, 10), 0);
			REL::testing::InstallHost(std::nullopt, std::nullopt);
		}
	} // namespace
} // namespace Visora
