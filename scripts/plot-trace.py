#!/usr/bin/python3
"""Draws faces from a trace of the simulator's `trace` command.

    plot-trace.py CSV OUTDIR|PNG ACTOR...

For each actor, over time: the blink weights, the four look modifiers, the eye heading and the eye
pitch each with the angle the host asked for and the eye-turn limit that held them (fTrackEyeXY,
fTrackEyeZ, as the trace gives them), and, when the face talks or moves its brows, the lip-sync
phonemes and brows. Weights are in percent, as the console's `mfg` and the scripts give them. Every
new random eye offset is marked, since the eyes then turn a little away from their target on
purpose; time when the host holds the eyes shut is shaded. With OUTDIR each actor gets its own
picture, OUTDIR/ACTOR.png (lower case); with a PNG file the actors stand side by side in it.
"""

import csv
import math
import os
import sys

try:
    import matplotlib

    matplotlib.use("Agg")  # files only, no display
    from matplotlib import pyplot
    from matplotlib.ticker import PercentFormatter
except ImportError:
    sys.exit("plot-trace.py: needs python3-matplotlib (scripts/deps.sh installs it) for /usr/bin/python3")

# Left and right of a pair share a colour and differ in line style, so that both show where they
# overlap (the eyelids move together).
BLINKS = [("BlinkLeft", "tab:blue", "-"), ("BlinkRight", "tab:orange", "--")]
LOOKS = [
    ("LookLeft", "tab:blue", "-"),
    ("LookRight", "tab:orange", "--"),
    ("LookUp", "tab:green", "-"),
    ("LookDown", "tab:red", "--"),
]
# column, target column, limit column, what the angle is, colour
ANGLES = [
    ("eyeHeading", "eyeTargetHeading", "fTrackEyeXY", "eye heading (left < 0 < right)", "tab:blue"),
    ("eyePitch", "eyeTargetPitch", "fTrackEyeZ", "eye pitch (down < 0 < up)", "tab:red"),
]
BROWS = [
    ("BrowUpLeft", "black", "-"),
    ("BrowUpRight", "darkgrey", "--"),
    ("BrowDownLeft", "saddlebrown", "-"),
    ("BrowDownRight", "sandybrown", "--"),
    ("BrowInLeft", "darkviolet", "-"),
    ("BrowInRight", "violet", "--"),
]
PHONEMES = ["Aah", "BigAah", "BMP", "ChJSh", "DST", "Eee", "Eh", "FV", "I", "K", "N", "Oh", "OohQ", "R", "Th", "W"]
# A weight below this shows as 0 in the console, and its curve is left out.
SHOWN = 0.005
# The offsets' timer tells when new ones were drawn.
NEEDED = (
    ["frame", "time", "actor", "holdEyesClosed", "eyeOffsetTimer"]
    + [column for column, *_ in BLINKS + LOOKS + BROWS]
    + [column for angle in ANGLES for column in angle[:3]]
    + PHONEMES
)
HELD_SHUT = "eyes held shut on purpose (the host's holdEyesClosed)"


class TraceError(Exception):
    pass


def read_trace(path, actors):
    """Per actor, per needed column, the values in time order."""
    try:
        with open(path, newline="") as file:
            rows = csv.DictReader(file)
            missing = [column for column in NEEDED if column not in (rows.fieldnames or [])]
            if missing:
                raise TraceError(
                    f"{path} is not a face trace of this simulator: it lacks the column(s) "
                    f"{', '.join(missing)} (the `trace FILE` command writes them)"
                )
            series = {actor: {column: [] for column in NEEDED if column != "actor"} for actor in actors}
            seen = set()
            for line, row in enumerate(rows, start=2):
                seen.add(row["actor"])
                if row["actor"] not in series:
                    continue
                try:
                    for column, values in series[row["actor"]].items():
                        values.append(float(row[column]))
                except (TypeError, ValueError):
                    raise TraceError(f"{path}:{line}: {column} is not a number: {row[column]!r}") from None
    except OSError as error:
        raise TraceError(f"cannot read {path}: {error.strerror}") from None
    for actor in actors:
        if len(series[actor]["time"]) < 2:
            raise TraceError(
                f"{path} holds fewer than two frames of {actor} (actors in it: {', '.join(sorted(seen)) or 'none'})"
            )
    return series


def new_offset_times(data):
    """When a new random offset was drawn: the offset timer then starts over with a new delay, so
    it rises where it otherwise only runs down (or stands still while the eyes are held shut). In
    the game's first frame it rose from 0."""
    timer, times = data["eyeOffsetTimer"], data["time"]
    before = [0.0 if data["frame"][0] == 1 else timer[0]] + timer[:-1]
    return [when for when, now, then in zip(times, timer, before) if now > then]


def frame_starts(times, first_frame):
    """When each frame began: a row's time is its frame's end, and the game's first frame began
    at 0."""
    start = 0.0 if first_frame == 1 else 2 * times[0] - times[1]
    return [start] + times[:-1]


def held_shut_spans(data):
    """The (start, end) times during which the eyes were held shut."""
    starts = frame_starts(data["time"], data["frame"][0])
    spans = []
    for start, end, held in zip(starts, data["time"], data["holdEyesClosed"]):
        if not held:
            continue
        if spans and spans[-1][1] == start:
            spans[-1] = (spans[-1][0], end)
        else:
            spans.append((start, end))
    return spans


def shown(data, columns):
    """The columns whose weight shows somewhere in the trace."""
    return [column for column in columns if max(abs(value) for value in data[column]) >= SHOWN]


def draw_weights(panel, data, curves, title):
    for column, colour, style in curves:
        panel.plot(data["time"], [100 * value for value in data[column]], style, color=colour, label=column)
    panel.set_title(title, loc="left", fontsize="medium")
    panel.set_ylabel("weight")
    panel.set_ylim(-5, 105)
    panel.yaxis.set_major_formatter(PercentFormatter(xmax=100, decimals=0))


def draw_angle(panel, data, column, target, limit, title, colour):
    times = data["time"]
    degrees = [math.degrees(value) for value in data[column]]
    panel.plot(times, degrees, "-", color=colour, linewidth=2, label="eyes")
    panel.plot(times, [math.degrees(value) for value in data[target]], ":", color="black",
               label="target: where the host asks them to look")
    limits = data[limit]
    for sign in (1, -1):
        panel.plot(times, [sign * value for value in limits], "--", color="dimgrey", linewidth=1,
                   label=f"±{limit}: the eyes turn no further" if sign == 1 else None,
                   gid=f"{'+' if sign == 1 else '-'}{limit}")
    # The limit's name beside its lines, outside them (where only a target may go), at the start.
    for sign, where in ((1, "bottom"), (-1, "top")):
        panel.annotate(f"{'+' if sign == 1 else '−'}{limit} {limits[0]:g}°", (0.0, sign * limits[0]),
                       xycoords=("axes fraction", "data"), xytext=(4, 2 * sign), textcoords="offset points",
                       ha="left", va=where, fontsize="small", color="dimgrey")
    # Room for the limits, the targets beyond them and a little more, however still the eyes keep.
    targets = [math.degrees(value) for value in data[target]]
    reach = max(max(abs(value) for value in degrees + targets + limits), 1.0) * 1.25
    panel.set_ylim(-reach, reach)
    panel.set_title(title, loc="left", fontsize="medium")
    panel.set_ylabel("angle (degrees)")


def note(panel, text):
    panel.text(0.5, 0.5, text, transform=panel.transAxes, ha="center", va="center", fontsize="medium",
               bbox={"facecolor": "white", "edgecolor": "grey", "alpha": 0.9})


def draw_actor(panels, actor, data):
    blink, look, heading, pitch, *speech = panels
    times = data["time"]
    offsets = new_offset_times(data)
    held = held_shut_spans(data)
    held_throughout = held == [(frame_starts(times, data["frame"][0])[0], times[-1])]

    draw_weights(blink, data, BLINKS, "blinks (100% is shut)")
    draw_weights(look, data, LOOKS, "look modifiers: how far the eyes turn, in percent of fTrackEyeXY (left, right) and fTrackEyeZ (up, down)")
    for panel, angle in zip((heading, pitch), ANGLES):
        draw_angle(panel, data, *angle)
    pitch.set_xlabel("time (s)")
    if speech:
        phonemes, brows = shown(data, PHONEMES), shown(data, [column for column, *_ in BROWS])
        colours = pyplot.rcParams["axes.prop_cycle"].by_key()["color"]
        curves = [(column, colours[i % len(colours)], "-") for i, column in enumerate(phonemes)]
        curves += [curve for curve in BROWS if curve[0] in brows]
        draw_weights(speech[0], data, curves, "lip-sync phonemes and brows, from the host's own animations")
        speech[0].set_xlabel("time (s)")
        pitch.set_xlabel(None)

    for panel in (look, heading, pitch):
        for i, when in enumerate(offsets):
            panel.axvline(when, color="grey", linewidth=0.8, linestyle=(0, (1, 3)),
                          label="new random eye offset" if i == 0 else None)
    for panel in (blink, look, heading, pitch):
        for i, (start, end) in enumerate(held):
            panel.axvspan(start, end, color="grey", alpha=0.12, linewidth=0,
                          label="eyes held shut" if i == 0 else None)
    if held_throughout:
        note(blink, f"{HELD_SHUT}:\nshut all along, no blinks")
        for panel in (look, heading, pitch):
            note(panel, "eyes held shut: they keep still")
    elif held:
        note(blink, f"shaded: {HELD_SHUT}")

    start = frame_starts(times, data["frame"][0])[0]
    for panel in panels:
        panel.grid(True, alpha=0.3)
        panel.set_xlim(start, times[-1])
        panel.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small", frameon=False)


def talks_or_moves_brows(data):
    return bool(shown(data, PHONEMES + [column for column, *_ in BROWS]))


def figure_of(series, actors):
    """The picture of the actors, side by side."""
    rows = 5 if any(talks_or_moves_brows(series[actor]) for actor in actors) else 4
    figure = pyplot.figure(figsize=(12 * len(actors), 2.6 * rows + 0.6), layout="constrained")
    for sub, actor in zip(figure.subfigures(1, len(actors), squeeze=False)[0], actors):
        sub.suptitle(f"{actor}: blinks, eyes and face", fontsize="x-large")
        panels = list(sub.subplots(rows, 1, sharex=True))
        if rows == 5 and not talks_or_moves_brows(series[actor]):
            panels[4].set_axis_off()
            panels[3].xaxis.set_tick_params(labelbottom=True)
            panels = panels[:4]
        draw_actor(panels, actor, series[actor])
    return figure


def draw(series, actors, png):
    figure = figure_of(series, actors)
    try:
        figure.savefig(png, dpi=90)
    except OSError as error:
        raise TraceError(f"cannot write {png}: {error.strerror}") from None
    pyplot.close(figure)


def main(args):
    if len(args) < 3:
        print("usage: plot-trace.py CSV OUTDIR|PNG ACTOR...", file=sys.stderr)
        return 2
    csv_path, target, actors = args[0], args[1], args[2:]
    try:
        series = read_trace(csv_path, actors)
        if target.lower().endswith(".png"):
            draw(series, actors, target)
            print(target)
        else:
            os.makedirs(target, exist_ok=True)
            for actor in actors:
                png = os.path.join(target, f"{actor.lower()}.png")
                draw(series, [actor], png)
                print(png)
    except TraceError as error:
        print(f"plot-trace.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
