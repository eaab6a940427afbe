/*
 * Finds the host's setting records and, when the DataLoaded message arrives, copies the plug-in's
 * own values into them. One macro list produces both the pointers and the mirror table, which
 * keeps the two in step. ResolveHostSettings must run before that message, because the pointers
 * are null until then.
 */
#include "Settings/HostSettings.h"

#include <array>

#include "Settings/Settings.h"
#include "host/HostFunctions.h"
#include "host/HostIds.h"

namespace Visora::Settings
{
	namespace HostSettings
	{
#define VISORA_DEFINE_HOST_SETTING(section, key, slot) float* key = nullptr;
		VISORA_HOST_SETTINGS(VISORA_DEFINE_HOST_SETTING)
#undef VISORA_DEFINE_HOST_SETTING
	} // namespace HostSettings

	namespace
	{
		enum class Section
		{
			Blinking,
			EyesMovement,
		};

		struct Mirror
		{
			Section section;
			float** host;
			const float* own;
			std::size_t slot;
		};

#define VISORA_HOST_SETTING_MIRROR(section, key, slot)                                                       \
	Mirror{Section::section, &HostSettings::key, &key, slot},
		// Holds the addresses of the pointers, not of the records, so it can be built at compile
		// time.
		constexpr std::array<Mirror, kHostSettingCount> kMirrors{
		    VISORA_HOST_SETTINGS(VISORA_HOST_SETTING_MIRROR)};
#undef VISORA_HOST_SETTING_MIRROR
	} // namespace

	void ResolveHostSettings()
	{
		auto* records = Host::Data<HostSettingRecord>(HostIds::HostSettingsBlock);
		for (const Mirror& mirror : kMirrors)
		{
			*mirror.host = &records[mirror.slot].value;
		}
	}

	void OnMessage(SKSE::MessagingMessage* message)
	{
		if (message == nullptr || message->type != static_cast<std::uint32_t>(SKSE::MessageType::DataLoaded))
		{
			return;
		}
		// Each section has its own switch, read once so that one pass treats all its settings
		// alike.
		const bool blinking = ReadSetting(Blinking::bOverrideGameSettings);
		const bool eyesMovement = ReadSetting(EyesMovement::bOverrideGameSettings);
		for (const Mirror& mirror : kMirrors)
		{
			if (mirror.section == Section::Blinking ? blinking : eyesMovement)
			{
				// Face updates read the host's copy meanwhile.
				WriteSetting(**mirror.host, ReadSetting(*mirror.own));
			}
		}
	}
} // namespace Visora::Settings
