#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The settings' INI file, "Data\SKSE\Plugins\visora.ini" below the host executable's folder. It is
// the user's: read once at load, written back only when a script saves, and never created.
namespace Visora::Settings
{
	inline constexpr std::size_t kExecutablePathBufferSize = 4096;
	inline constexpr std::string_view kIniBelowGameFolder = "Data\\SKSE\\Plugins\\visora.ini";

	// The INI file's full path, or an empty string when the host executable's path cannot be had.
	std::string GetIniPath();

	// The INI path beside an executable whose path the system wrote into a buffer of `bufferSize`
	// characters: empty when it wrote nothing, when the path filled the buffer (it may be cut) or
	// when the path has no backslash.
	std::string IniPathBesideExecutable(std::string_view executablePath, std::size_t bufferSize);

	// Why a value text of the file gives its setting no value; the setting then keeps the one it has.
	enum class ValueFault
	{
		None,
		Empty,
		NotABool,        // a bool's text starts with none of the letters and digits that name one
		TooLong,         // a float's text longer than kLongestFloatText bytes
		NoNumber,        // a float's text that does not start with a number
		TextAfterNumber, // a float's text with more after its number ("0.5f")
		NotFinite,       // a float's text whose number is infinite, not a number or beyond a float's range
	};

	// A float's text is read from a buffer of 64 bytes, its terminating zero included.
	inline constexpr std::size_t kLongestFloatText = 63;

	struct BoolValue
	{
		bool value = false;
		ValueFault fault = ValueFault::None;
	};

	struct FloatValue
	{
		float value = 0.0f;
		ValueFault fault = ValueFault::None;
		std::size_t numberLength = 0; // how much of the text the number takes, for TextAfterNumber
	};

	// A bool's text by its first character: '1', 't', 'y' give true, '0', 'f', 'n' false (in either
	// letter case), "on" true and "of" false; nothing after those is looked at.
	BoolValue ParseBoolValue(std::string_view text);

	// A float's text: strtod over the whole text, in the C locale; the double result rounded to a
	// float, which must be finite.
	FloatValue ParseFloatValue(std::string_view text);

	// Why a save would not keep the INI file whose whole content is `content` (one line, for a player
	// or the log), or none when it would.
	std::optional<std::string> WhatASaveWouldLose(std::string_view content);

	// The error line that a save logs when it leaves the file at `path` as it was because writing it
	// would lose what `loss` (WhatASaveWouldLose's answer) says.
	std::string SaveRefusedLogLine(const std::string& path, std::string_view loss);

	// Whether a save can open the file at `path` for writing (a regular file it may write); a save of
	// a file it cannot open writes nothing and logs why. The file is opened and closed again, unchanged.
	bool SaveCanOpen(const std::string& path);

	// The copy of a file's old content that a save in place keeps beside it until it is done; while it
	// is there, the next load puts it back into the file.
	std::string UnfinishedSaveCopyPath(const std::string& path);

	// Reads every setting that the file gives a usable value; the others keep theirs. A missing or
	// unreadable file changes nothing. First, what saves that did not finish left beside the file is
	// dealt with, each logged as a warning: their new files "visora.ini.visora-save-<process>-<n>" are
	// removed (but those of another process that runs now, which may be saving), and a copy of the
	// file's old content left by a save in place is put back. A number read outside its face limits is
	// kept as it is, with one warning that names the value the faces use instead.
	void Load(std::string path);

	// Puts every setting's current value into the file, keeping everything else it holds (other keys,
	// sections, comments, letter case, order, signature); blank lines, line ends and the space around
	// '=' are laid out as the INI library lays them out. Writes nothing when the file is missing,
	// unreadable or cannot be written, and logs why as one error. Writes nothing either when the file
	// holds what the library cannot keep (UTF-16 text, a NUL byte, a line it would drop or change such
	// as one without '=', a section header without ']' or a section given twice); that is logged as one
	// error naming the first such line. Once the new content is whole in memory it reaches the disk so
	// that a kill at any moment leaves the old or the new content: a plain file is replaced by a new
	// one, any other (a link, a file whose attributes or owner a new one would not have) is written in
	// place, so links to it, its permissions and its owner stay. If writing fails part-way its old
	// content is written back, and that is logged too. A save that would change no byte writes nothing.
	// Saves run one at a time.
	void Save(std::string path);
} // namespace Visora::Settings
