/*
 * Logs why a native could not be bound; the catch blocks of NativeBinder::Bind call one method for
 * std::bad_alloc and the other for any other exception.
 */
#include "papyrus/Registration.h"

#include "SKSE/Logger.h"

namespace Visora
{
	void NativeBinder::ReportNoRoom(const char* name) const
	{
		SKSE_LOG(Error,
		         "Couldn't allocate the native function %s.%s on the game's heap; it and the %s natives "
		         "after it are not registered.",
		         _className, name, _className);
	}

	void NativeBinder::ReportFailure(const char* name) const
	{
		SKSE_LOG(Error,
		         "Couldn't register the native function %s.%s; it and the %s natives after it are not "
		         "registered.",
		         _className, name, _className);
	}
} // namespace Visora
