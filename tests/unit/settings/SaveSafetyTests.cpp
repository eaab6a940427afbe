#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Settings/Ini.h"
#include "Settings/IniFiles.h"
#include "Settings/Settings.h"
#include "SettingsTestSupport.h"
#include "platform/ModulePin.h"

// What a kill during a save leaves, the save's ways onto the disk, and log lines of outside text.
namespace Visora::Settings
{
	namespace
	{
		using namespace testing;

		const fs::path kShippedIni = VISORA_SHIPPED_INI;

		std::vector<std::string> NamesIn(const fs::path& folder)
		{
			std::vector<std::string> names;
			for (const auto& entry : fs::directory_iterator(folder))
			{
				names.push_back(entry.path().filename().string());
			}
			std::ranges::sort(names);
			return names;
		}

		// Public: the cases' lambdas arrange and check the fixture's folder.
		class SaveSafetyTest : public ::testing::Test
		{
		public:
			// The log's lines without their source position.
			std::vector<std::string> Logged() const
			{
				std::vector<std::string> lines = _log.Lines();
				for (std::string& line : lines)
				{
					line = line.substr(line.find("): ") + 3);
				}
				return lines;
			}

			std::string Path() const { return _ini.string(); }
			fs::path CopyBeside() const { return _folder.path() / "visora.ini.visora-backup"; }
			std::string NewFileName(int n) const
			{
				return "visora.ini.visora-save-" + std::to_string(platform::ProcessId()) + "-" +
				       std::to_string(n);
			}

			ScratchFolder _folder;
			fs::path _ini = _folder.path() / "visora.ini";
			SettingsGuard _settings;
			LogCapture _log{_folder.path() / "visora.log"};
		};

		const std::string kBefore = "[Blinking]\nfBlinkDownTime = 0.3\n[Other Mod]\nx = 1\n";
		const std::string kSavedLine = "fBlinkDownTime = 0.040000";

		// Each way a file can lie, and what the save must keep of it.
		TEST_F(SaveSafetyTest, EachKindOfFileIsSavedTheWayThatKeepsIt)
		{
			struct Case
			{
				const char* name;
				// Makes the file (and what lies beside it); the reason when this system cannot.
				std::function<std::optional<std::string>(SaveSafetyTest&)> arrange;
				bool written;
				std::function<void(SaveSafetyTest&)> check;
			};
			const Case cases[] = {
			    {"a plain file", [](SaveSafetyTest&) { return std::optional<std::string>{}; }, true,
			     [](SaveSafetyTest& t) {
				     EXPECT_EQ(NamesIn(t._folder.path()),
				               (std::vector<std::string>{"visora.ini", "visora.log"}));
			     }},
			    {"a user's file of the new file's name beside it",
			     [](SaveSafetyTest& t)
			     {
				     WriteBytes(t._folder.path() / t.NewFileName(0), "the player's own\n");
				     return std::optional<std::string>{};
			     },
			     true,
			     [](SaveSafetyTest& t)
			     {
				     EXPECT_EQ(ReadBytes(t._folder.path() / t.NewFileName(0)), "the player's own\n");
				     EXPECT_EQ(NamesIn(t._folder.path()),
				               (std::vector<std::string>{"visora.ini", t.NewFileName(0), "visora.log"}));
			     }},
#ifdef _WIN32
			    {"a read-only file",
			     [](SaveSafetyTest& t) -> std::optional<std::string>
			     {
				     EXPECT_TRUE(SetFileAttributesA(t.Path().c_str(), FILE_ATTRIBUTE_READONLY));
				     if (std::FILE* probe = std::fopen(t.Path().c_str(), "r+b"))
				     {
					     std::fclose(probe);
					     SetFileAttributesA(t.Path().c_str(), FILE_ATTRIBUTE_NORMAL);
					     return "this process may write read-only files (Wine run by the superuser)";
				     }
				     return std::nullopt;
			     },
			     false,
			     [](SaveSafetyTest& t)
			     {
				     EXPECT_EQ(GetFileAttributesA(t.Path().c_str()) & FILE_ATTRIBUTE_READONLY,
				               DWORD{FILE_ATTRIBUTE_READONLY});
				     SetFileAttributesA(t.Path().c_str(), FILE_ATTRIBUTE_NORMAL);
			     }},
			    {"a hidden file (written in place, still hidden)",
			     [](SaveSafetyTest& t)
			     {
				     EXPECT_TRUE(SetFileAttributesA(t.Path().c_str(), FILE_ATTRIBUTE_HIDDEN));
				     return std::optional<std::string>{};
			     },
			     true,
			     [](SaveSafetyTest& t)
			     {
				     EXPECT_EQ(GetFileAttributesA(t.Path().c_str()) & FILE_ATTRIBUTE_HIDDEN,
				               DWORD{FILE_ATTRIBUTE_HIDDEN});
				     EXPECT_EQ(NamesIn(t._folder.path()),
				               (std::vector<std::string>{"visora.ini", "visora.log"}));
				     SetFileAttributesA(t.Path().c_str(), FILE_ATTRIBUTE_NORMAL);
			     }},
			    {"a hard link (written in place, both names see it)",
			     [](SaveSafetyTest& t) -> std::optional<std::string>
			     {
				     const std::string other = (t._folder.path() / "deployed.ini").string();
				     if (!CreateHardLinkA(other.c_str(), t.Path().c_str(), nullptr))
				     {
					     return "this system makes no hard links here";
				     }
				     return std::nullopt;
			     },
			     true,
			     [](SaveSafetyTest& t)
			     { EXPECT_EQ(ReadBytes(t._folder.path() / "deployed.ini"), ReadBytes(t._ini)); }},
			    {"a symbolic link",
			     [](SaveSafetyTest&) -> std::optional<std::string>
			     {
				     return "the Windows program makes no Unix symbolic link; the test "
				            "e2e.save-through-unix-links makes one and runs the game on it";
			     },
			     true, nullptr},
#else
			    {"a hard link (inode kept, both names see it)",
			     [](SaveSafetyTest& t)
			     {
				     fs::create_hard_link(t._ini, t._folder.path() / "deployed.ini");
				     return std::optional<std::string>{};
			     },
			     true,
			     [](SaveSafetyTest& t)
			     {
				     EXPECT_EQ(ReadBytes(t._folder.path() / "deployed.ini"), ReadBytes(t._ini));
				     EXPECT_EQ(fs::hard_link_count(t._ini), 2u);
				     EXPECT_EQ(NamesIn(t._folder.path()),
				               (std::vector<std::string>{"deployed.ini", "visora.ini", "visora.log"}));
			     }},
			    {"a symbolic link (followed, the link kept)",
			     [](SaveSafetyTest& t)
			     {
				     const fs::path target = t._folder.path() / "mods" / "visora.ini";
				     fs::create_directories(target.parent_path());
				     fs::rename(t._ini, target);
				     fs::create_symlink(fs::path("mods") / "visora.ini", t._ini);
				     return std::optional<std::string>{};
			     },
			     true,
			     [](SaveSafetyTest& t)
			     {
				     EXPECT_TRUE(fs::is_symlink(t._ini));
				     EXPECT_EQ(fs::read_symlink(t._ini), fs::path("mods") / "visora.ini");
				     EXPECT_EQ(NamesIn(t._folder.path() / "mods"), std::vector<std::string>{"visora.ini"});
			     }},
			    {"a read-only file",
			     [](SaveSafetyTest& t) -> std::optional<std::string>
			     {
				     if (::geteuid() == 0)
				     {
					     return "the superuser may write a read-only file";
				     }
				     fs::permissions(t._ini, fs::perms::owner_read);
				     return std::nullopt;
			     },
			     false,
			     [](SaveSafetyTest& t)
			     {
				     EXPECT_EQ(fs::status(t._ini).permissions(), fs::perms::owner_read);
				     fs::permissions(t._ini, fs::perms::owner_all);
			     }},
#endif
			};
			for (const Case& c : cases)
			{
				SCOPED_TRACE(c.name);
				fs::remove_all(_folder.path() / "mods");
				for (const std::string& name : NamesIn(_folder.path()))
				{
					if (name != "visora.log")
					{
#ifdef _WIN32
						SetFileAttributesA((_folder.path() / name).string().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
						fs::remove(_folder.path() / name);
					}
				}
				WriteBytes(_ini, kBefore);
				SKSE::log::OpenFile(_folder.path() / "visora.log");
				if (const std::optional<std::string> cannot = c.arrange(*this))
				{
					std::printf("skipped, %s: %s\n", c.name, cannot->c_str());
					continue;
				}
				Save(Path());
				const std::string after = ReadBytes(_ini);
				const std::vector<std::string> logged = Logged();
				if (c.written)
				{
					EXPECT_NE(after.find(kSavedLine), std::string::npos) << after;
					EXPECT_NE(after.find("[Other Mod]"), std::string::npos) << after;
					EXPECT_EQ(logged, std::vector<std::string>{});
				}
				else
				{
					EXPECT_EQ(after, kBefore);
					// Its words are the save's refusals' to test; here, that it says so.
					ASSERT_EQ(logged.size(), 1u);
					EXPECT_EQ(logged[0].rfind("[ERROR] Settings not saved to \"" + Path() +
					                              "\": it cannot be opened for writing: ",
					                          0),
					          0u)
					    << logged[0];
				}
				EXPECT_FALSE(fs::exists(CopyBeside()));
				c.check(*this);
			}
		}

		// A copy beside the file is what a save in place left when it was stopped: the load puts it back.
		TEST_F(SaveSafetyTest, ALoadPutsBackTheOldContentOfASaveThatDidNotFinish)
		{
			const std::string old =
			    WithPlatformLineEnds("[Blinking]\nfBlinkDownTime = 0.25\n[Other Mod]\nx = 1\n");
			WriteBytes(_ini, WithPlatformLineEnds("[Blinking]\nfBlinkDownTime = 0.75\n[Oth"));
			WriteBytes(CopyBeside(), old);
			Load(Path());
			EXPECT_EQ(ReadBytes(_ini), old);
			EXPECT_EQ(fBlinkDownTime, 0.25f);
			EXPECT_EQ(NamesIn(_folder.path()), (std::vector<std::string>{"visora.ini", "visora.log"}));
			EXPECT_EQ(Logged(),
			          std::vector<std::string>{"[WARNING] The settings file \"" + Path() +
			                                   "\" was being saved when the game stopped; its content "
			                                   "from before that save was put back."});

			// Without the file itself there is nothing to put back into: a save never creates it.
			fs::remove(_ini);
			WriteBytes(CopyBeside(), old);
			Load(Path());
			EXPECT_FALSE(fs::exists(_ini));
			EXPECT_EQ(ReadBytes(CopyBeside()), old);
		}

		// Another process than this one that runs now, whose saves may be under way.
		std::uint32_t AnotherRunningProcess()
		{
#ifdef _WIN32
			std::uint32_t other = 0;
			const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
			PROCESSENTRY32 entry{};
			entry.dwSize = sizeof entry;
			for (BOOL more = Process32First(snapshot, &entry); more && other == 0;
			     more = Process32Next(snapshot, &entry))
			{
				if (entry.th32ProcessID != 0 && entry.th32ProcessID != GetCurrentProcessId())
				{
					other = entry.th32ProcessID;
				}
			}
			CloseHandle(snapshot);
			return other;
#else
			return static_cast<std::uint32_t>(::getppid());
#endif
		}

		// The new files that saves left behind go at the next load, but those of another process that
		// runs (a second game saving at this moment), and no file of another name.
		TEST_F(SaveSafetyTest, ALoadRemovesTheNewFilesOfSavesThatDidNotFinishAndNoOtherFile)
		{
			const std::uint32_t running = AnotherRunningProcess();
			ASSERT_NE(running, 0u);
			ASSERT_TRUE(platform::IsProcessRunning(running));
			const std::string ours = std::to_string(platform::ProcessId());
			const std::vector<std::string> leftovers = {
			    "visora.ini.visora-save-" + ours + "-0", // a save of this process whose removal failed
			    "visora.ini.visora-save-" + ours + "-12",
			    "visora.ini.visora-save-4294967292-3",  // an id no process has
			    "visora.ini.visora-save-99999999999-0", // beyond any process id
			};
			std::vector<std::string> kept = {
			    "visora.ini.visora-save-" + std::to_string(running) + "-0",
			    "visora.ini.visora-save-12-",
			    "visora.ini.visora-save--3",
			    "visora.ini.visora-save-12",
			    "visora.ini.visora-save-1x-2",
			    "visora.ini.visora-save-1-2.bak",
			    "visora.ini.visora-save-+1-2",
			    "visora.ini.tmp",
			    "other.ini.visora-save-1-2",
			    "Visora.ini.visora-save-1-2",
			};
			const std::string before = WithPlatformLineEnds(kBefore);
			WriteBytes(_ini, before);
			for (const std::string& name : leftovers)
			{
				WriteBytes(_folder.path() / name, "new content");
			}
			for (const std::string& name : kept)
			{
				WriteBytes(_folder.path() / name, "another's");
			}
			fs::create_directory(_folder.path() / "visora.ini.visora-save-7-7"); // no file
			kept.insert(kept.end(), {"visora.ini", "visora.ini.visora-save-7-7", "visora.log"});
			std::ranges::sort(kept);

			Load(Path());
			EXPECT_EQ(NamesIn(_folder.path()), kept);
			EXPECT_EQ(ReadBytes(_ini), before);
			for (const std::string& name : kept)
			{
				if (name.starts_with("visora.ini.visora-save-1") || name.starts_with("other"))
				{
					EXPECT_EQ(ReadBytes(_folder.path() / name), "another's") << name;
				}
			}
			EXPECT_EQ(Logged(),
			          std::vector<std::string>{"[WARNING] Removed 4 files left beside the settings file \"" +
			                                   Path() + "\" by saves that did not finish."});

			// Nothing more to remove: nothing said.
			SKSE::log::OpenFile(_folder.path() / "visora.log");
			Load(Path());
			EXPECT_EQ(NamesIn(_folder.path()), kept);
			EXPECT_EQ(Logged(), std::vector<std::string>{});
		}

		// One that cannot be removed is named, and the others go all the same.
		TEST_F(SaveSafetyTest, ALeftoverThatCannotBeRemovedIsNamed)
		{
			WriteBytes(_ini, kBefore);
			const fs::path stuck = _folder.path() / NewFileName(1);
			WriteBytes(stuck, "new content");
			WriteBytes(_folder.path() / NewFileName(2), "new content");
#ifdef _WIN32
			// Held open by another program that lets no one remove it.
			const HANDLE held = CreateFileA(stuck.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
			                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
			ASSERT_NE(held, INVALID_HANDLE_VALUE);
			const std::string why =
			    "Windows error 32 (" + Visora::platform::DescribeSystemError(ERROR_SHARING_VIOLATION) + ")";
#else
			if (::geteuid() == 0)
			{
				GTEST_SKIP() << "the superuser may remove a file from a folder it may not write";
			}
			fs::permissions(_folder.path(), fs::perms::owner_write, fs::perm_options::remove);
			const std::string why = std::strerror(EACCES);
#endif
			Load(Path());
#ifdef _WIN32
			CloseHandle(held);
			EXPECT_FALSE(fs::exists(_folder.path() / NewFileName(2)));
			const std::vector<std::string> after = {"visora.ini", NewFileName(1), "visora.log"};
			const std::vector<std::string> logged = {
			    "[ERROR] Could not remove \"" + stuck.string() +
			        "\", which a save that did not finish left beside the settings file: " + why + ".",
			    "[WARNING] Removed a file left beside the settings file \"" + Path() +
			        "\" by a save that did not finish."};
#else
			fs::permissions(_folder.path(), fs::perms::owner_write, fs::perm_options::add);
			const std::vector<std::string> after = {"visora.ini", NewFileName(1), NewFileName(2),
			                                        "visora.log"};
			std::vector<std::string> logged;
			for (int n : {1, 2})
			{
				logged.push_back(
				    "[ERROR] Could not remove \"" + (_folder.path() / NewFileName(n)).string() +
				    "\", which a save that did not finish left beside the settings file: " + why + ".");
			}
#endif
			EXPECT_EQ(NamesIn(_folder.path()), after);
			std::vector<std::string> seen = Logged();
			std::ranges::sort(seen);
			std::vector<std::string> wanted = logged;
			std::ranges::sort(wanted);
			EXPECT_EQ(seen, wanted);
		}

		// How many lines a reader of the log sees in `text` when it takes every line break that
		// Python's str.splitlines takes, decoding the bytes as UTF-8 or as Latin-1: \n \r (\r\n as one)
		// \v \f \x1c \x1d \x1e, NEL (0x85, or C2 85) and U+2028, U+2029.
		std::size_t LinesAsAnyReaderSplitsThem(std::string_view text)
		{
			std::size_t lines = 0;
			bool open = false; // a line has begun since the last break
			for (std::size_t at = 0; at < text.size(); ++at)
			{
				const std::string_view three = text.substr(at, 3);
				if (three == "\xE2\x80\xA8" || three == "\xE2\x80\xA9")
				{
					at += 2;
				}
				else if (text.substr(at, 2) == "\r\n")
				{
					at += 1;
				}
				else if (std::string_view("\n\r\v\f\x1C\x1D\x1E\x85").find(text[at]) ==
				         std::string_view::npos)
				{
					open = true;
					continue;
				}
				++lines;
				open = false;
			}
			return lines + (open ? 1 : 0);
		}

		// Names from a script reach the log escaped (every byte a reader may take as a line break or a
		// terminal command) and cut at 256 bytes whatever bytes they hold, so that no name can start
		// a line of its own, for any reader of the log, or bury the log in one.
		TEST_F(SaveSafetyTest, NamesInTheLogCannotBreakALineAndAreCutWhenLong)
		{
			struct Case
			{
				std::string name;
				std::string shown;
			};
			const std::string k255(255, 'k');
			const Case cases[] = {
			    {"Blinking\nsrc/Settings/Settings.cpp(1): [ERROR] forged",
			     "Blinking\\x0Asrc/Settings/Settings.cpp(1): [ERROR] forged"},
			    {"a\r\nb", "a\\x0D\\x0Ab"},
			    {"\tTabbed\t", "\\x09Tabbed\\x09"},
			    {"\x01\x1B[31mred\x7F", "\\x01\\x1B[31mred\\x7F"},
			    {"\v\f\x1C\x1D\x1E", "\\x0B\\x0C\\x1C\\x1D\\x1E"},
			    // NEL alone (cp1252's ellipsis, Latin-1's NEL) and in UTF-8, and U+2028 and U+2029.
			    {"a\x85src/Forged.cpp(1): [ERROR] FORGED", "a\\x85src/Forged.cpp(1): [ERROR] FORGED"},
			    {"a\xC2\x85"
			     "b",
			     "a\\xC2\\x85b"},
			    {"a\xE2\x80\xA8"
			     "b\xE2\x80\xA9",
			     "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9"},
			    {"\xC2\xC2\x85", "\xC2\\xC2\\x85"}, // a lead byte without its character stays
			    // A character that ends in 0x85 is a line break to a Latin-1 reader: Å.
			    {"\xC3\x85sa", "\\xC3\\x85sa"},
			    {"\xC3\x9Cmlaut \xC3\xA9 \xE2\x82\xAC", "\xC3\x9Cmlaut \xC3\xA9 \xE2\x82\xAC"}, // UTF-8 text
			    {"Caf\xE9 \x80 \x96 \x93q\x94", "Caf\xE9 \x80 \x96 \x93q\x94"},                 // cp1252 text
			    {std::string(10240, 'k'), std::string(256, 'k') + "...(9,984 more bytes)"},
			    {std::string(256, 'k'), std::string(256, 'k')},
			    // cp1252's euro sign, en dash and quotes are bytes 0x80 to 0xBF: they are cut as any other.
			    {std::string(200000, '\x80'), std::string(256, '\x80') + "...(199,744 more bytes)"},
			    {std::string(300, '\x96'), std::string(256, '\x96') + "...(44 more bytes)"},
			    {k255 + "\xA0\xA0\xA0", k255 + "\xA0...(2 more bytes)"},
			    // A UTF-8 character or an escape is not split: at most 3 bytes past 256.
			    {k255 + "\xC3\xA9" + "zz", k255 + "\xC3\xA9...(2 more bytes)"},
			    {k255 + "\xF0\x9F\x98\x80" + "z", k255 + "\xF0\x9F\x98\x80...(1 more bytes)"},
			    {k255 + "\nz", k255 + "\\x0A...(1 more bytes)"},
			    {std::string(254, 'k') + "\n\n", std::string(254, 'k') + "\\x0A...(1 more bytes)"},
			    {k255 + "\xE2\x80\xA8", k255 + "\\xE2...(2 more bytes)"},
			};
			for (const Case& c : cases)
			{
				SCOPED_TRACE(ForLog(c.name, 40));
				SKSE::log::OpenFile(_folder.path() / "visora.log");
				float value = 0.0f;
				bool flag = false;
				EXPECT_FALSE(GetFloat(c.name, c.name, value));
				EXPECT_FALSE(GetFloat("Blinking", c.name, value));
				EXPECT_FALSE(SetBool(c.name, "fBlinkDownTime", true));
				EXPECT_FALSE(GetBool("Blinking", "fBlinkDownTime", flag));
				const std::vector<std::string> logged = Logged();
				EXPECT_EQ(logged, (std::vector<std::string>{
				                      "[ERROR] Setting \"" + c.shown + ":" + c.shown + "\" not found.",
				                      "[ERROR] Setting \"Blinking:" + c.shown + "\" not found.",
				                      "[ERROR] Setting \"" + c.shown + ":fBlinkDownTime\" not found.",
				                      "[ERROR] Using wrong type to get value of \"Blinking:fBlinkDownTime\".",
				                  }));
				EXPECT_EQ(LinesAsAnyReaderSplitsThem(ReadBytes(_folder.path() / "visora.log")),
				          logged.size());
			}
		}

		// A path is shown whole, however long, and escaped as a name is.
		TEST_F(SaveSafetyTest, APathInTheLogIsWholeAndCannotBreakALine)
		{
			const std::string folder = "C:\\Games\\a\nb\xE2\x80\xA8" + std::string(300, 'x');
			EXPECT_EQ(SaveRefusedLogLine(folder + "\\visora.ini", "a reason"),
			          "Settings not saved to \"C:\\Games\\a\\x0Ab\\xE2\\x80\\xA8" + std::string(300, 'x') +
			              "\\visora.ini\": a reason. The file was left as it was.");
		}

#ifndef _WIN32
		void SetEveryFloat(float value)
		{
			for (const auto& [name, setting] : Registry())
			{
				if (float* const* variable = std::get_if<float*>(&setting))
				{
					WriteSetting(**variable, value);
				}
			}
		}

		// A child saves, over and over, one of two contents of different sizes while the parent kills it
		// at random moments; once the next load has run, the file holds the old or the new content, whole.
		TEST_F(SaveSafetyTest, AKillAtAnyMomentOfASaveLeavesTheOldOrTheNewContent)
		{
			struct Case
			{
				const char* name;
				bool hardLink; // a file written in place rather than replaced
				int otherKeys; // of another mod's section, for a file of many pages
				bool onDisk;   // where flushing to the disk makes the moments of writing in place longer
			};
			const Case cases[] = {
			    {"plain file, small", false, 0, false},
			    {"plain file, large", false, 400, false},
			    {"hard link, small", true, 0, false},
			    {"hard link, large", true, 400, false},
			    {"hard link, small, on the disk", true, 0, true},
			};
			constexpr int kKillsPerCase = 75;
			const unsigned seed = std::random_device{}();
			std::printf("kill moments drawn with seed %u\n", seed);
			std::mt19937 draw(seed);
			int putBackLoads = 0;

			for (const Case& c : cases)
			{
				SCOPED_TRACE(c.name);
				// A kill leaves the system's cache of the file as it is, so the disk need not be reached: in
				// memory, where the system has such a folder, a hundred kills take a second, not a minute.
				const fs::path folder =
				    c.onDisk || !fs::exists("/dev/shm")
				        ? _folder.path() / "kill"
				        : fs::path("/dev/shm") / ("visora-kill-" + std::to_string(::getpid()));
				fs::remove_all(folder);
				fs::create_directories(folder);
				const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removeFolder(
				    &folder, [](const fs::path* made) { fs::remove_all(*made); });
				const fs::path ini = folder / "visora.ini";
				const std::string path = ini.string();
				for (const std::string& name : NamesIn(folder))
				{
					fs::remove(folder / name);
				}
				std::string base = ReadBytes(kShippedIni) + "\n[Other Mod]\n";
				for (int i = 0; i < c.otherKeys; ++i)
				{
					base += "key" + std::to_string(i) +
					        " = a value of another mod's, long enough to fill pages\n";
				}
				WriteBytes(ini, base);
				if (c.hardLink)
				{
					fs::create_hard_link(ini, folder / "deployed.ini");
				}
				// Two contents: every float 0 (short lines) and every float 3e38 (39 digits each).
				const auto start = std::chrono::steady_clock::now();
				SetEveryFloat(3e38f);
				Save(path);
				const std::string large = ReadBytes(ini);
				SetEveryFloat(0.0f);
				Save(path);
				const std::string small = ReadBytes(ini);
				const auto oneSave = (std::chrono::steady_clock::now() - start) / 2;
				ASSERT_LT(small.size() + 2000, large.size());
				const std::string contents[2] = {small, large};

				int oldSeen = 0;
				int newSeen = 0;
				int strayNewFiles = 0;
				for (int kill = 0; kill < kKillsPerCase; ++kill)
				{
					int reports[2];
					ASSERT_EQ(::pipe(reports), 0);
					const pid_t child = ::fork();
					ASSERT_GE(child, 0);
					if (child == 0)
					{
						::close(reports[0]);
						for (unsigned char next = 1;; next ^= 1)
						{
							// Says which content it is about to save, then saves it.
							if (::write(reports[1], &next, 1) != 1)
							{
								::_exit(1);
							}
							SetEveryFloat(next == 0 ? 0.0f : 3e38f);
							Save(path);
						}
					}
					::close(reports[1]);
					unsigned char target = 0;
					ASSERT_EQ(::read(reports[0], &target, 1), 1);
					// Every other kill near the end of the first save, where it writes: a save mostly reads.
					const long long saveTime = oneSave.count();
					const auto moment =
					    kill % 2 == 0 ? std::uniform_int_distribution<long long>(0, 3 * saveTime)(draw)
					                  : std::uniform_int_distribution<long long>(saveTime * 7 / 10,
					                                                             saveTime * 11 / 10)(draw);
					std::this_thread::sleep_for(moment * decltype(oneSave)(1));
					::kill(child, SIGKILL);
					int status = 0;
					ASSERT_EQ(::waitpid(child, &status, 0), child);
					for (unsigned char report = 0; ::read(reports[0], &report, 1) == 1;)
					{
						target = report;
					}
					::close(reports[0]);

					Load(path);
					const std::string now = ReadBytes(ini);
					if (now == contents[target])
					{
						++newSeen;
					}
					else if (now == contents[target ^ 1])
					{
						++oldSeen;
					}
					else
					{
						ADD_FAILURE() << "after kill " << kill << " the file holds " << now.size()
						              << " bytes, neither the old nor the new content";
					}
					if (c.hardLink)
					{
						EXPECT_EQ(ReadBytes(folder / "deployed.ini"), now);
					}
					EXPECT_FALSE(fs::exists(folder / "visora.ini.visora-backup"));
					// A new file the killed save left is gone with the load, which said so.
					for (const std::string& name : NamesIn(folder))
					{
						EXPECT_FALSE(name.starts_with("visora.ini.visora-save-")) << "after kill " << kill;
					}
					const std::vector<std::string> logged = Logged();
					strayNewFiles += static_cast<int>(std::ranges::count(
					    logged, "[WARNING] Removed a file left beside the settings file \"" + path +
					                "\" by a save that did not finish."));
					for (const std::string& line : logged)
					{
						const bool putBack =
						    line == "[WARNING] The settings file \"" + path +
						                "\" was being saved when the game stopped; its content "
						                "from before that save was put back.";
						putBackLoads += putBack ? 1 : 0;
						// A load of the large content also names its numbers, all beyond their face limits.
						EXPECT_TRUE(putBack || line.starts_with("[WARNING] Removed a file left beside") ||
						            line.find("\" = 3e+38 is outside its face limits ") != std::string::npos)
						    << line;
					}
					SKSE::log::OpenFile(_folder.path() / "visora.log");
				}
				std::printf("%s (one save %lld us): %d kills, old seen %d, new seen %d, stray new files "
				            "removed %d\n",
				            c.name,
				            static_cast<long long>(
				                std::chrono::duration_cast<std::chrono::microseconds>(oneSave).count()),
				            kKillsPerCase, oldSeen, newSeen, strayNewFiles);
				EXPECT_EQ(oldSeen + newSeen, kKillsPerCase);
			}
			std::printf("loads that put an unfinished save's old content back: %d\n", putBackLoads);
		}
#endif
	} // namespace
} // namespace Visora::Settings
