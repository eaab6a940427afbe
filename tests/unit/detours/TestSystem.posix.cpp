/*
 * Gives the tests a second thread and a stretch of code memory with an unreadable page behind it,
 * using pthreads and mmap. The thread stores its own tid before it runs the body, and the
 * constructor waits for that, so id and handle are both set when it returns. Join may be called by
 * a test and again by the destructor.
 */
#include "TestSystem.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace detours_test
{
	OtherThread::OtherThread(std::function<void()> body)
	    : _thread(
	          [this, body = std::move(body)]
	          {
		          _systemId = static_cast<std::uint64_t>(::gettid());
		          body();
	          })
	{
		while (_systemId.load() == 0)
		{
			std::this_thread::yield();
		}
		_handle = reinterpret_cast<void*>(_thread.native_handle());
	}

	OtherThread::~OtherThread()
	{
		Join();
	}

	void OtherThread::Join()
	{
		if (_thread.joinable())
		{
			_thread.join();
		}
	}

	void* OwnRealHandle()
	{
		return reinterpret_cast<void*>(pthread_self());
	}

	void CloseOwnHandle(void*) {}

	void* NonThreadHandle()
	{
		return nullptr;
	}

	void CloseNonThreadHandle(void*) {}

	CodeBeforeAGap::CodeBeforeAGap(std::size_t size)
	{
		const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
		// Rounded up to whole pages, because mprotect works on pages: with 4096-byte pages, 1
		// gives 4096 and 4097 gives 8192. The extra page keeps PROT_NONE.
		_size = (size + page - 1) / page * page;
		_reserved = _size + page;
		void* memory = ::mmap(nullptr, _reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (memory == MAP_FAILED || ::mprotect(memory, _size, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
		{
			throw std::runtime_error("cannot map the test's code pages");
		}
		_memory = static_cast<std::uint8_t*>(memory);
	}

	CodeBeforeAGap::~CodeBeforeAGap()
	{
		::munmap(_memory, _reserved);
	}
} // namespace detours_test
