#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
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
				     return "Wine makes no symbolic links a test can rely on; natively the same path is "
				            "tested";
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
				if (const std::optional<std::string> cannot = c.arrange(*this))
				{
					std::printf("skipped, %s: %s\n", c.name, cannot->c_str());
					continue;
				}
				Save(Path());
				const std::string after = ReadBytes(_ini);
				if (c.written)
				{
					EXPECT_NE(after.find(kSavedLine), std::string::npos) << after;
					EXPECT_NE(after.find("[Other Mod]"), std::string::npos) << after;
				}
				else
				{
					EXPECT_EQ(after, kBefore);
				}
				EXPECT_FALSE(fs::exists(CopyBeside()));
				c.check(*this);
			}
			EXPECT_EQ(Logged(), std::vector<std::string>{});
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

		// Names from a script reach the log with their control bytes escaped and cut after 256 bytes,
		// so no name can start a line of its own or bury the log in one.
		TEST_F(SaveSafetyTest, NamesInTheLogCannotBreakALineAndAreCutWhenLong)
		{
			struct Case
			{
				std::string name;
				std::string shown;
			};
			const Case cases[] = {
			    {"Blinking\nsrc/Settings/Settings.cpp(1): [ERROR] forged",
			     "Blinking\\x0Asrc/Settings/Settings.cpp(1): [ERROR] forged"},
			    {"a\r\nb", "a\\x0D\\x0Ab"},
			    {"\tTabbed\t", "\\x09Tabbed\\x09"},
			    {"\x01\x1B[31mred\x7F", "\\x01\\x1B[31mred\\x7F"},
			    {"Ümlaut é", "Ümlaut é"}, // bytes past 0x7F are text
			    {std::string(10240, 'k'), std::string(256, 'k') + "...(9,984 more bytes)"},
			    {std::string(256, 'k'), std::string(256, 'k')},
			    {std::string(255, 'k') + "\xC3\xA9" + "zz",
			     std::string(255, 'k') + "\xC3\xA9" + "...(2 more bytes)"},
			    {std::string(254, 'k') + "\n\n", std::string(254, 'k') + "\\x0A...(1 more bytes)"},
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
				EXPECT_EQ(Logged(),
				          (std::vector<std::string>{
				              "[ERROR] Setting \"" + c.shown + ":" + c.shown + "\" not found.",
				              "[ERROR] Setting \"Blinking:" + c.shown + "\" not found.",
				              "[ERROR] Setting \"" + c.shown + ":fBlinkDownTime\" not found.",
				              "[ERROR] Using wrong type to get value of \"Blinking:fBlinkDownTime\".",
				          }));
			}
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
					// A new file a killed save left: harmless, and never one of a later save's names.
					for (const std::string& name : NamesIn(folder))
					{
						if (name.starts_with("visora.ini.visora-save-"))
						{
							++strayNewFiles;
							fs::remove(folder / name);
						}
					}
				}
				std::printf("%s (one save %lld us): %d kills, old seen %d, new seen %d, stray new files %d\n",
				            c.name,
				            static_cast<long long>(
				                std::chrono::duration_cast<std::chrono::microseconds>(oneSave).count()),
				            kKillsPerCase, oldSeen, newSeen, strayNewFiles);
				EXPECT_EQ(oldSeen + newSeen, kKillsPerCase);
			}
			// Each copy a load put back said so, and nothing else was logged but the notes of a load of
			// the large content, whose numbers are all beyond their face limits.
			std::vector<std::string> logged = Logged();
			std::erase_if(logged,
			              [](const std::string& line) {
				              return line.find("\" = 3e+38 is outside its face limits ") != std::string::npos;
			              });
			for (const std::string& line : logged)
			{
				EXPECT_EQ(line.rfind("[WARNING] The settings file \"", 0), 0u) << line;
				EXPECT_NE(line.find("visora.ini\" was being saved when the game stopped"), std::string::npos)
				    << line;
			}
			std::printf("loads that put an unfinished save's old content back: %zu\n", logged.size());
		}
#endif
	} // namespace
} // namespace Visora::Settings
