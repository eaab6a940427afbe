/*
 * Gives the tests a second thread, handles of several kinds and a stretch of code memory with an
 * uncommitted page behind it, using the Win32 API. The thread stores its id before it runs the
 * body; the constructor waits for that id because OpenThread needs it. The opened handle is
 * separate from std::thread's own, so it outlives Join and is closed by the destructor.
 */
#include <windows.h>

#include "TestSystem.h"

#include <stdexcept>

namespace detours_test
{
	OtherThread::OtherThread(std::function<void()> body)
	    : _thread(
	          [this, body = std::move(body)]
	          {
		          _systemId = GetCurrentThreadId();
		          body();
	          })
	{
		while (_systemId.load() == 0)
		{
			std::this_thread::yield();
		}
		_handle = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT |
		                         THREAD_QUERY_INFORMATION,
		                     FALSE, static_cast<DWORD>(_systemId.load()));
		if (_handle == nullptr)
		{
			throw std::runtime_error("cannot open the test thread");
		}
	}

	OtherThread::~OtherThread()
	{
		Join();
		CloseHandle(_handle);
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
		HANDLE handle = nullptr;
		// GetCurrentThread returns a pseudo-handle that means whichever thread uses it.
		// Duplicating it yields a real handle that names this thread everywhere and has to be
		// closed.
		DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, 0, FALSE,
		                DUPLICATE_SAME_ACCESS);
		return handle;
	}

	void CloseOwnHandle(void* handle)
	{
		CloseHandle(handle);
	}

	void* NonThreadHandle()
	{
		return CreateEventW(nullptr, TRUE, FALSE, nullptr);
	}

	void CloseNonThreadHandle(void* handle)
	{
		CloseHandle(handle);
	}

	CodeBeforeAGap::CodeBeforeAGap(std::size_t size)
	{
		SYSTEM_INFO info{};
		GetSystemInfo(&info);
		_size = (size + info.dwPageSize - 1) / info.dwPageSize * info.dwPageSize;
		_reserved = _size + info.dwPageSize;
		// Reserved, with only the first pages committed: the page after them cannot be read.
		void* memory = VirtualAlloc(nullptr, _reserved, MEM_RESERVE, PAGE_NOACCESS);
		if (memory == nullptr || VirtualAlloc(memory, _size, MEM_COMMIT, PAGE_EXECUTE_READWRITE) == nullptr)
		{
			throw std::runtime_error("cannot allocate the test's code pages");
		}
		_memory = static_cast<std::uint8_t*>(memory);
	}

	CodeBeforeAGap::~CodeBeforeAGap()
	{
		// MEM_RELEASE requires a size of 0 and gives back the whole reservation, the uncommitted
		// page included.
		VirtualFree(_memory, 0, MEM_RELEASE);
	}
} // namespace detours_test
