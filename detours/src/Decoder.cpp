#include "Decoder.h"

namespace detours
{
	namespace
	{
		// The mandatory prefix an SSE opcode is read with, as a bit for the sets below.
		enum PrefixBit : std::uint8_t
		{
			kNone = 1,
			k66 = 2,
			kF3 = 4,
			kF2 = 8,
			kAnyPrefix = kNone | k66 | kF3 | kF2,
			kNoneOr66 = kNone | k66,
		};

		enum class Operand : std::uint8_t
		{
			Any,
			MemoryOnly,
			RegisterOnly,
		};

		// How an opcode of the 0F, 0F 38 and 0F 3A maps is encoded, when this decoder knows it.
		struct MapEntry
		{
			bool known = false;
			bool modRm = false;
			std::uint8_t immediate = 0; // bytes
			std::uint8_t prefixes = kAnyPrefix;
			Operand operand = Operand::Any;
		};

		constexpr MapEntry Known(bool modRm, std::uint8_t immediate = 0, std::uint8_t prefixes = kAnyPrefix,
		                         Operand operand = Operand::Any)
		{
			return MapEntry{true, modRm, immediate, prefixes, operand};
		}
		constexpr MapEntry kUnknown{};
		constexpr MapEntry Plain()
		{
			return Known(false);
		}
		constexpr MapEntry WithModRm(std::uint8_t prefixes = kAnyPrefix, Operand operand = Operand::Any)
		{
			return Known(true, 0, prefixes, operand);
		}

		// The two-byte map (0F xx): the system instructions are left out, and every SSE row lists the
		// mandatory prefixes it exists with.
		MapEntry TwoByteEntry(std::uint8_t op, std::uint8_t mandatory)
		{
			const auto between = [op](int low, int high) { return op >= low && op <= high; };
			switch (op)
			{
				case 0x05: // syscall
				case 0x0B: // ud2
				case 0x31: // rdtsc
				case 0x77: // emms
				case 0xA0: // push fs
				case 0xA1: // pop fs
				case 0xA2: // cpuid
				case 0xA8: // push gs
				case 0xA9: // pop gs
					return op == 0x77 ? Known(false, 0, kNone) : Plain();
				case 0x10: // movups, movupd, movss, movsd
				case 0x11:
					return WithModRm();
				case 0x12: // movlps / movhlps, movlpd, movsldup, movddup
					return WithModRm(kAnyPrefix, mandatory == k66 ? Operand::MemoryOnly : Operand::Any);
				case 0x16: // movhps / movlhps, movhpd, movshdup
					return WithModRm(kNone | k66 | kF3,
					                 mandatory == k66 ? Operand::MemoryOnly : Operand::Any);
				case 0x13: // movlps, movlpd m64
				case 0x17: // movhps, movhpd m64
				case 0x2B: // movntps, movntpd
				case 0xE7: // movntq, movntdq
					return WithModRm(kNoneOr66, Operand::MemoryOnly);
				case 0x14: // unpcklps, unpcklpd
				case 0x15:
				case 0x28: // movaps, movapd
				case 0x29:
				case 0x2E: // ucomiss, ucomisd
				case 0x2F: // comiss, comisd
					return WithModRm(kNoneOr66);
				case 0x18: // prefetchnta, prefetcht0..2 (the other reg values are reserved)
					return WithModRm(kAnyPrefix, Operand::MemoryOnly);
				case 0x1E: // endbr64, endbr32
					return WithModRm(kF3, Operand::RegisterOnly);
				case 0x1F: // the multi-byte nop
					return WithModRm();
				case 0x71: // the shift-by-immediate groups of MMX and SSE2
				case 0x72:
				case 0x73:
					return Known(true, 1, kNoneOr66, Operand::RegisterOnly);
				case 0xBA: // bt, bts, btr, btc imm8
					return Known(true, 1);
				case 0x2A: // cvtpi2ps, cvtpi2pd, cvtsi2ss, cvtsi2sd
				case 0x2C:
				case 0x2D:
				case 0x51: // sqrt
				case 0x58: // add
				case 0x59: // mul
				case 0x5A: // cvtps2pd, cvtpd2ps, cvtss2sd, cvtsd2ss
				case 0x5C: // sub
				case 0x5D: // min
				case 0x5E: // div
				case 0x5F: // max
					return WithModRm();
				case 0x50: // movmskps, movmskpd
				case 0xD7: // pmovmskb
				case 0xF7: // maskmovq, maskmovdqu
					return WithModRm(kNoneOr66, Operand::RegisterOnly);
				case 0x52: // rsqrtps, rsqrtss
				case 0x53: // rcpps, rcpss
					return WithModRm(kNone | kF3);
				case 0x5B: // cvtdq2ps, cvtps2dq, cvttps2dq
					return WithModRm(kNone | k66 | kF3);
				case 0x6C: // punpcklqdq, punpckhqdq
				case 0x6D:
					return WithModRm(k66);
				case 0x6F: // movq mm, movdqa, movdqu
				case 0x7F:
					return WithModRm(kNone | k66 | kF3);
				case 0x70: // pshufw, pshufd, pshufhw, pshuflw
					return Known(true, 1);
				case 0x7C: // haddpd, haddps
				case 0x7D:
				case 0xD0: // addsubpd, addsubps
					return WithModRm(k66 | kF2);
				case 0x7E: // movd / movq from xmm, movq xmm
					return WithModRm(kNone | k66 | kF3);
				case 0xA3: // bt, bts, btr, btc, imul, cmpxchg, xadd, movzx, movsx: modrm only
				case 0xA5:
				case 0xAB:
				case 0xAD:
				case 0xAF:
				case 0xB0:
				case 0xB1:
				case 0xB3:
				case 0xB6:
				case 0xB7:
				case 0xBB:
				case 0xBC: // bsf, tzcnt
				case 0xBD: // bsr, lzcnt
				case 0xBE:
				case 0xBF:
				case 0xC0:
				case 0xC1:
					return WithModRm();
				case 0xA4: // shld, shrd imm8
				case 0xAC:
					return Known(true, 1);
				case 0xB8: // popcnt exists only with F3
					return WithModRm(kF3);
				case 0xC2: // cmpps, cmppd, cmpss, cmpsd
					return Known(true, 1);
				case 0xC3: // movnti
					return WithModRm(kNone, Operand::MemoryOnly);
				case 0xC4: // pinsrw
				case 0xC6: // shufps, shufpd
					return Known(true, 1, kNoneOr66);
				case 0xC5: // pextrw
					return Known(true, 1, kNoneOr66, Operand::RegisterOnly);
				case 0xD6: // movq xmm/m64, xmm
					return WithModRm(k66);
				case 0xE6: // cvttpd2dq, cvtdq2pd, cvtpd2dq
					return WithModRm(k66 | kF3 | kF2);
				case 0xF0: // lddqu
					return WithModRm(kF2, Operand::MemoryOnly);
				default:
					break;
			}
			if (between(0x40, 0x4F) || between(0x90, 0x9F)) // cmovcc, setcc
			{
				return WithModRm();
			}
			if (between(0x80, 0x8F) || between(0xC8, 0xCF)) // jcc rel32 (handled apart), bswap
			{
				return Plain();
			}
			if (between(0x54, 0x57)) // and, andn, or, xor (ps, pd)
			{
				return WithModRm(kNoneOr66);
			}
			if (between(0x60, 0x6B) || op == 0x6E || between(0x74, 0x76) || between(0xD1, 0xD5) ||
			    between(0xD8, 0xE5) || between(0xE8, 0xEF) || between(0xF1, 0xF6) || between(0xF8, 0xFE))
			{
				return WithModRm(kNoneOr66); // the MMX and SSE2 integer rows
			}
			return kUnknown;
		}

		// The 0F 38 map: the SSSE3 and SSE4 rows, movbe and crc32; all with a modrm and no immediate.
		MapEntry ThreeByte38Entry(std::uint8_t op, std::uint8_t mandatory)
		{
			const auto between = [op](int low, int high) { return op >= low && op <= high; };
			if (between(0x00, 0x0B) || between(0x1C, 0x1E))
			{
				return WithModRm(kNoneOr66);
			}
			if (op == 0x2A) // movntdqa
			{
				return WithModRm(k66, Operand::MemoryOnly);
			}
			if (op == 0x10 || op == 0x14 || op == 0x15 || op == 0x17 || between(0x20, 0x25) ||
			    between(0x28, 0x2B) || between(0x30, 0x35) || between(0x37, 0x41))
			{
				return WithModRm(k66);
			}
			if (op == 0xF0 || op == 0xF1) // crc32 with F2; movbe, which reads or writes memory
			{
				return mandatory == kF2 ? WithModRm(kF2) : WithModRm(kNoneOr66, Operand::MemoryOnly);
			}
			return kUnknown;
		}

		// The 0F 3A map: SSSE3 and SSE4 rows; all with a modrm and an imm8.
		MapEntry ThreeByte3AEntry(std::uint8_t op)
		{
			const auto between = [op](int low, int high) { return op >= low && op <= high; };
			if (op == 0x0F)
			{
				return Known(true, 1, kNoneOr66); // palignr
			}
			if (between(0x08, 0x0E) || between(0x14, 0x17) || between(0x20, 0x22) || between(0x40, 0x42) ||
			    op == 0x44 || between(0x60, 0x63))
			{
				return Known(true, 1, k66);
			}
			return kUnknown;
		}

		// Reads an instruction byte by byte, knowing the 15-byte limit and where the input ends.
		class Reader
		{
		public:
			explicit Reader(std::span<const std::uint8_t> code) : _code(code) {}

			// Whether `count` more bytes are there; otherwise the instruction is too long or cut short.
			bool Need(std::size_t count)
			{
				if (_position + count > kMaxInstructionLength)
				{
					_status = DecodeStatus::TooLong;
					return false;
				}
				if (_position + count > _code.size())
				{
					_status = DecodeStatus::Truncated;
					return false;
				}
				return true;
			}
			std::uint8_t Peek() const { return _code[_position]; }
			std::uint8_t Take() { return _code[_position++]; }
			// Skips a field of `size` bytes and says where it lay.
			bool TakeField(std::uint8_t size, Field& field)
			{
				if (size == 0)
				{
					return true;
				}
				if (!Need(size))
				{
					return false;
				}
				field = {static_cast<std::uint8_t>(_position), size};
				_position += size;
				return true;
			}
			std::size_t position() const { return _position; }
			DecodeStatus status() const { return _status; }
			void Reject() { _status = DecodeStatus::Invalid; }

		private:
			std::span<const std::uint8_t> _code;
			std::size_t _position = 0;
			DecodeStatus _status = DecodeStatus::Ok;
		};

		struct Prefixes
		{
			bool lock = false;
			bool operandSize = false; // 66
			bool addressSize = false; // 67
			std::uint8_t lastRepeat = 0;
			std::uint8_t rex = 0; // only when it comes right before the opcode

			bool rexW() const { return (rex & 0x08) != 0; }
			// The mandatory prefix of an SSE opcode: the last F2/F3 wins over 66.
			std::uint8_t mandatory() const
			{
				if (lastRepeat == 0xF3)
				{
					return kF3;
				}
				if (lastRepeat == 0xF2)
				{
					return kF2;
				}
				return operandSize ? k66 : kNone;
			}
		};

		struct ModRm
		{
			std::uint8_t mod = 0;
			std::uint8_t reg = 0;
			std::uint8_t rm = 0;
			bool memory() const { return mod != 3; }
		};

		// The modrm byte, a SIB byte and the displacement they ask for.
		bool TakeModRm(Reader& reader, Instruction& instruction, ModRm& modRm)
		{
			if (!reader.Need(1))
			{
				return false;
			}
			const std::uint8_t byte = reader.Take();
			modRm = {static_cast<std::uint8_t>(byte >> 6), static_cast<std::uint8_t>((byte >> 3) & 7),
			         static_cast<std::uint8_t>(byte & 7)};
			if (!modRm.memory())
			{
				return true;
			}
			std::uint8_t displacement = modRm.mod == 1 ? 1 : modRm.mod == 2 ? 4 : 0;
			if (modRm.rm == 4)
			{
				if (!reader.Need(1))
				{
					return false;
				}
				const std::uint8_t sib = reader.Take();
				if (modRm.mod == 0 && (sib & 7) == 5)
				{
					displacement = 4; // no base: an absolute disp32
				}
			}
			else if (modRm.mod == 0 && modRm.rm == 5)
			{
				displacement = 4;
				instruction.ripRelative = true;
			}
			return reader.TakeField(displacement, instruction.displacement);
		}

		// Instructions whose LOCK prefix the processor accepts (with a memory destination).
		bool Lockable(const Instruction& instruction, const ModRm& modRm)
		{
			if (!modRm.memory())
			{
				return false;
			}
			const std::uint8_t op = instruction.opcode;
			if (instruction.map == OpcodeMap::OneByte)
			{
				if (op < 0x40 && (op & 7) <= 1 && (op & 0x38) != 0x38) // add .. xor r/m, r (not cmp)
				{
					return true;
				}
				switch (op)
				{
					case 0x80:
					case 0x81:
					case 0x83:
						return modRm.reg != 7; // not cmp
					case 0x86:
					case 0x87:
						return true;
					case 0xF6:
					case 0xF7:
						return modRm.reg == 2 || modRm.reg == 3; // not, neg
					case 0xFE:
					case 0xFF:
						return modRm.reg <= 1; // inc, dec
					default:
						return false;
				}
			}
			if (instruction.map == OpcodeMap::TwoByte)
			{
				return op == 0xAB || op == 0xB3 || op == 0xBB || op == 0xB0 || op == 0xB1 || op == 0xC0 ||
				       op == 0xC1 || (op == 0xBA && modRm.reg >= 5);
			}
			return false;
		}

		// The reg values that exist for the two-byte opcodes whose modrm selects the instruction.
		bool ValidTwoByteGroup(const Instruction& instruction, const ModRm& modRm, const Prefixes& prefixes)
		{
			if (instruction.map != OpcodeMap::TwoByte)
			{
				return true;
			}
			switch (instruction.opcode)
			{
				case 0x18:
					return modRm.reg <= 3;
				case 0x1E:
					return modRm.reg == 7 && (modRm.rm == 2 || modRm.rm == 3);
				case 0x1F:
					return modRm.reg == 0;
				case 0x71:
				case 0x72:
					return modRm.reg == 2 || modRm.reg == 4 || modRm.reg == 6;
				case 0x73:
					return modRm.reg == 2 || modRm.reg == 6 ||
					       ((modRm.reg == 3 || modRm.reg == 7) && prefixes.mandatory() == k66);
				case 0xBA:
					return modRm.reg >= 4;
				default:
					return true;
			}
		}

		// Legacy prefixes and REX, up to the opcode; false when the bytes run out first.
		bool ReadPrefixes(Reader& reader, Prefixes& prefixes)
		{
			for (;;)
			{
				if (!reader.Need(1))
				{
					return false;
				}
				const std::uint8_t byte = reader.Peek();
				if ((byte & 0xF0) == 0x40)
				{
					prefixes.rex = byte;
				}
				else if (byte == 0xF0)
				{
					prefixes.lock = true;
				}
				else if (byte == 0xF2 || byte == 0xF3)
				{
					prefixes.lastRepeat = byte;
				}
				else if (byte == 0x66)
				{
					prefixes.operandSize = true;
				}
				else if (byte == 0x67)
				{
					prefixes.addressSize = true;
				}
				else if (byte != 0x26 && byte != 0x2E && byte != 0x36 && byte != 0x3E && byte != 0x64 &&
				         byte != 0x65) // the segment prefixes change nothing here
				{
					return true;
				}
				if ((byte & 0xF0) != 0x40)
				{
					prefixes.rex = 0; // a REX before a legacy prefix does not count
				}
				reader.Take();
			}
		}

		// Rejects the instruction unless `condition` holds.
		bool Valid(Reader& reader, bool condition)
		{
			if (!condition)
			{
				reader.Reject();
			}
			return condition;
		}

		// The one-byte map. Returns false when the instruction is unknown or the bytes run out.
		bool DecodeOneByte(Reader& reader, const Prefixes& prefixes, Instruction& instruction, ModRm& modRm,
		                   bool& hasModRm)
		{
			const std::uint8_t op = instruction.opcode;
			const std::uint8_t immediateZ = prefixes.operandSize && !prefixes.rexW() ? 2 : 4;
			const auto modRmThen = [&](std::uint8_t immediate)
			{
				hasModRm = true;
				return TakeModRm(reader, instruction, modRm) &&
				       reader.TakeField(immediate, instruction.immediate);
			};
			const auto immediate = [&](std::uint8_t size)
			{ return reader.TakeField(size, instruction.immediate); };
			const auto relative = [&](Branch branch, std::uint8_t size)
			{
				// With 66 the near branches differ between processor makers: refused.
				if (prefixes.operandSize)
				{
					reader.Reject();
					return false;
				}
				instruction.branch = branch;
				return immediate(size);
			};

			if (op < 0x40) // the ALU rows: add, or, adc, sbb, and, sub, xor, cmp
			{
				switch (op & 7)
				{
					case 0:
					case 1:
					case 2:
					case 3:
						return modRmThen(0);
					case 4:
						return immediate(1);
					case 5:
						return immediate(immediateZ);
					default:
						reader.Reject(); // push/pop of segments and the BCD instructions are gone
						return false;
				}
			}
			if (op >= 0x50 && op <= 0x5F) // push, pop
			{
				return true;
			}
			if (op >= 0x70 && op <= 0x7F)
			{
				return relative(Branch::ShortJcc, 1);
			}
			if ((op >= 0x84 && op <= 0x8B) || op == 0x63)
			{
				return modRmThen(0);
			}
			if ((op >= 0x90 && op <= 0x99) || op == 0x9B || (op >= 0x9C && op <= 0x9F) ||
			    (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) || (op >= 0x6C && op <= 0x6F) ||
			    op == 0xC9 || op == 0xD7 || (op >= 0xEC && op <= 0xEF) || op == 0xF5 ||
			    (op >= 0xF8 && op <= 0xFD))
			{
				return true;
			}
			if (op >= 0xB0 && op <= 0xB7)
			{
				return immediate(1);
			}
			if (op >= 0xB8 && op <= 0xBF)
			{
				return immediate(prefixes.rexW() ? 8 : prefixes.operandSize ? 2 : 4);
			}
			if (op >= 0xD8 && op <= 0xDF) // x87: only the memory forms that exist
			{
				if (!modRmThen(0))
				{
					return false;
				}
				const bool reserved = (op == 0xD9 && modRm.reg == 1) ||
				                      (op == 0xDB && (modRm.reg == 4 || modRm.reg == 6)) ||
				                      (op == 0xDD && modRm.reg == 5);
				if (!modRm.memory() || reserved)
				{
					reader.Reject();
					return false;
				}
				return true;
			}
			switch (op)
			{
				case 0x68:
					return immediate(immediateZ);
				case 0x69:
					return modRmThen(immediateZ);
				case 0x6A:
				case 0xA8:
				case 0xCD:
				case 0xE4:
				case 0xE5:
				case 0xE6:
				case 0xE7:
					return immediate(1);
				case 0x6B:
				case 0x80:
				case 0x83:
					return modRmThen(1);
				case 0x81:
					return modRmThen(immediateZ);
				case 0x8C: // mov r/m, sreg
					return modRmThen(0) && Valid(reader, modRm.reg <= 5);
				case 0x8D: // lea needs a memory operand
					return modRmThen(0) && Valid(reader, modRm.memory());
				case 0x8E: // mov sreg, r/m: never cs
					return modRmThen(0) && Valid(reader, modRm.reg <= 5 && modRm.reg != 1);
				case 0x8F: // pop r/m (the other reg values are XOP)
					return modRmThen(0) && Valid(reader, modRm.reg == 0);
				case 0xA0: // mov al/eax/rax, moffs and back: an absolute address of 8 bytes, 4 with 67
				case 0xA1:
				case 0xA2:
				case 0xA3:
					return reader.TakeField(prefixes.addressSize ? 4 : 8, instruction.displacement);
				case 0xA9:
					return immediate(immediateZ);
				case 0xC0: // shifts; reg 6 is an undocumented alias
				case 0xC1:
					return modRmThen(1) && Valid(reader, modRm.reg != 6);
				case 0xD0:
				case 0xD1:
				case 0xD2:
				case 0xD3:
					return modRmThen(0) && Valid(reader, modRm.reg != 6);
				case 0xC2: // ret imm16
				case 0xCA:
					instruction.endsFunction = true;
					return immediate(2);
				case 0xC3:
				case 0xCB:
				case 0xCF: // iret
				case 0xCC: // int3
				case 0xF1: // int1
				case 0xF4: // hlt
					instruction.endsFunction = true;
					return true;
				case 0xC6: // mov r/m, imm (the other reg values are xabort, xbegin: refused)
					return modRmThen(1) && Valid(reader, modRm.reg == 0);
				case 0xC7:
					return modRmThen(immediateZ) && Valid(reader, modRm.reg == 0);
				case 0xC8: // enter imm16, imm8
					return immediate(2) && reader.TakeField(1, instruction.immediate2);
				case 0xE0:
				case 0xE1:
				case 0xE2:
				case 0xE3:
					return relative(Branch::ShortLoop, 1);
				case 0xE8:
					return relative(Branch::NearCall, 4);
				case 0xE9:
					instruction.endsFunction = true;
					return relative(Branch::NearJump, 4);
				case 0xEB:
					instruction.endsFunction = true;
					return relative(Branch::ShortJump, 1);
				case 0xF6: // test imm, not, neg, mul, imul, div, idiv; reg 1 is an undocumented test
				case 0xF7:
					if (!modRmThen(0))
					{
						return false;
					}
					if (modRm.reg == 1)
					{
						reader.Reject();
						return false;
					}
					return modRm.reg != 0 || immediate(op == 0xF6 ? 1 : immediateZ);
				case 0xFE: // inc, dec r/m8
					return modRmThen(0) && Valid(reader, modRm.reg <= 1);
				case 0xFF: // inc, dec, call, call far, jmp, jmp far, push
					if (!modRmThen(0))
					{
						return false;
					}
					if (modRm.reg == 7 || ((modRm.reg == 3 || modRm.reg == 5) && !modRm.memory()))
					{
						reader.Reject();
						return false;
					}
					instruction.endsFunction = modRm.reg == 4 || modRm.reg == 5;
					return true;
				default:
					// 06 07 0E 16 17 1E 1F 27 2F 37 3F 60 61 62 82 9A CE D4 D5 D6 EA: invalid in 64-bit
					// code (62 is EVEX, which this decoder does not read).
					reader.Reject();
					return false;
			}
		}

		// The VEX-encoded moves a prologue may hold: vmovups/upd/ss/sd, vmovaps/apd, vmovdqa/dqu,
		// vxorps/pd, vzeroupper/vzeroall; every other VEX instruction is refused.
		bool DecodeVex(Reader& reader, const Prefixes& prefixes, Instruction& instruction, ModRm& modRm,
		               bool& hasModRm)
		{
			const std::uint8_t escape = reader.Take();
			const std::size_t size = escape == 0xC5 ? 2 : 3;
			if (!reader.Need(size))
			{
				return false;
			}
			// VEX does not mix with 66, F2, F3, LOCK or REX.
			if (prefixes.operandSize || prefixes.lastRepeat != 0 || prefixes.lock || prefixes.rex != 0)
			{
				reader.Reject();
				return false;
			}
			std::uint8_t last = reader.Take();
			if (escape == 0xC4)
			{
				if ((last & 0x1F) != 1) // only the 0F map
				{
					reader.Reject();
					return false;
				}
				last = reader.Take();
			}
			instruction.vex = true;
			instruction.map = OpcodeMap::TwoByte;
			instruction.opcodeOffset = static_cast<std::uint8_t>(reader.position());
			const bool vvvvUnused = ((last >> 3) & 0xF) == 0xF;
			const std::uint8_t pp = last & 3; // 0 none, 1 66, 2 F3, 3 F2
			if (!reader.Need(1))
			{
				return false;
			}
			instruction.opcode = reader.Take();
			const std::uint8_t op = instruction.opcode;
			if (op == 0x77)
			{
				return Valid(reader, pp == 0 && vvvvUnused);
			}
			bool known = false;
			switch (op)
			{
				case 0x10:
				case 0x11:
					known = true;
					break;
				case 0x28:
				case 0x29:
				case 0x57:
					known = pp <= 1;
					break;
				case 0x6F:
				case 0x7F:
					known = pp == 1 || pp == 2;
					break;
				default:
					break;
			}
			if (!known)
			{
				reader.Reject();
				return false;
			}
			hasModRm = true;
			if (!TakeModRm(reader, instruction, modRm))
			{
				return false;
			}
			// Only vxorps/pd and the register forms of vmovss/sd read a second source.
			const bool usesVvvv = op == 0x57 || ((op == 0x10 || op == 0x11) && pp >= 2 && !modRm.memory());
			if (!usesVvvv && !vvvvUnused)
			{
				reader.Reject();
				return false;
			}
			return true;
		}
	} // namespace

	std::int64_t ReadSigned(std::span<const std::uint8_t> code, Field field)
	{
		std::uint64_t value = 0;
		for (std::uint8_t i = 0; i < field.size; ++i)
		{
			value |= static_cast<std::uint64_t>(code[field.offset + i]) << (8 * i);
		}
		if (field.size > 0 && field.size < 8)
		{
			const std::uint64_t sign = std::uint64_t{1} << (8 * field.size - 1);
			value = (value ^ sign) - sign;
		}
		return static_cast<std::int64_t>(value);
	}

	Decoded Decode(std::span<const std::uint8_t> code)
	{
		Reader reader(code);
		Prefixes prefixes;
		Instruction instruction;
		if (!ReadPrefixes(reader, prefixes))
		{
			return {reader.status(), {}};
		}
		instruction.addressSize32 = prefixes.addressSize;
		instruction.opcodeOffset = static_cast<std::uint8_t>(reader.position());
		ModRm modRm;
		bool hasModRm = false;
		bool ok = false;
		const std::uint8_t first = reader.Peek();
		if (first == 0xC4 || first == 0xC5)
		{
			ok = DecodeVex(reader, prefixes, instruction, modRm, hasModRm);
		}
		else if (first != 0x0F)
		{
			instruction.opcode = reader.Take();
			ok = DecodeOneByte(reader, prefixes, instruction, modRm, hasModRm);
		}
		else
		{
			reader.Take();
			if (!reader.Need(1))
			{
				return {reader.status(), {}};
			}
			std::uint8_t op = reader.Take();
			MapEntry entry;
			if (op == 0x38 || op == 0x3A)
			{
				instruction.map = op == 0x38 ? OpcodeMap::ThreeByte38 : OpcodeMap::ThreeByte3A;
				if (!reader.Need(1))
				{
					return {reader.status(), {}};
				}
				op = reader.Take();
				entry = instruction.map == OpcodeMap::ThreeByte38 ? ThreeByte38Entry(op, prefixes.mandatory())
				                                                  : ThreeByte3AEntry(op);
			}
			else
			{
				instruction.map = OpcodeMap::TwoByte;
				entry = TwoByteEntry(op, prefixes.mandatory());
			}
			instruction.opcode = op;
			const bool nearJcc = instruction.map == OpcodeMap::TwoByte && op >= 0x80 && op <= 0x8F;
			if (!entry.known || (entry.prefixes & prefixes.mandatory()) == 0)
			{
				reader.Reject();
			}
			else if (nearJcc)
			{
				instruction.branch = Branch::NearJcc;
				if (prefixes.operandSize)
				{
					reader.Reject(); // 66: the offset size differs between processor makers
				}
				else
				{
					ok = reader.TakeField(4, instruction.immediate);
				}
			}
			else
			{
				hasModRm = entry.modRm;
				ok = (!entry.modRm || TakeModRm(reader, instruction, modRm)) &&
				     reader.TakeField(entry.immediate, instruction.immediate);
				if (ok && entry.modRm &&
				    ((entry.operand == Operand::MemoryOnly && !modRm.memory()) ||
				     (entry.operand == Operand::RegisterOnly && modRm.memory())))
				{
					ok = false;
					reader.Reject();
				}
				ok = ok && ValidTwoByteGroup(instruction, modRm, prefixes);
			}
			if (instruction.map == OpcodeMap::TwoByte && op == 0x0B)
			{
				instruction.endsFunction = true;
			}
		}
		if (!ok)
		{
			return {reader.status() == DecodeStatus::Ok ? DecodeStatus::Invalid : reader.status(), {}};
		}
		if (prefixes.lock && !(hasModRm && Lockable(instruction, modRm)))
		{
			return {DecodeStatus::Invalid, {}};
		}
		instruction.length = static_cast<std::uint8_t>(reader.position());
		return {DecodeStatus::Ok, instruction};
	}
} // namespace detours
