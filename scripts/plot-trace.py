#!/usr/bin/python3
"""Draws faces from a trace of the simulator's `trace` command.

    plot-trace.py CSV OUTDIR|PNG ACTOR...

For each actor three panels over time: the blink weights, the four look modifiers, and the eye
angles with the angles the host asked for. Every new random eye offset is marked, since the eyes
then turn a little away from their target on purpose. With OUTDIR each actor gets its own picture,
OUTDIR/ACTOR.png (lower case); with a PNG file the actors stand side by side in it.
"""

import csv
import math
import os
import sys

try:
    import matplotlib

    matplotlib.use("Agg")  # files only, no display
    from matplotlib import pyplot
except ImportError:
    sys.exit("plot-trace.py: needs python3-matplotlib (scripts/deps.sh installs it) for /usr/bin/python3")

BLINKS = ["BlinkLeft", "BlinkRight"]
LOOKS = ["LookLeft", "LookRight", "LookUp", "LookDown"]
ANGLES = [  # column, legend, colour, line style
    ("eyeHeading", "eye heading", "tab:blue", "-"),
    ("eyeTargetHeading", "target heading", "tab:blue", ":"),
    ("eyePitch", "eye pitch", "tab:red", "-"),
    ("eyeTargetPitch", "target pitch", "tab:red", ":"),
]
# The offsets' timer tells when new ones were drawn.
NEEDED = ["frame", "time", "actor"] + BLINKS + LOOKS + [column for column, *_ in ANGLES] + ["eyeOffsetTimer"]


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


def draw_actor(panels, actor, data):
    blink, look, angle = panels
    times = data["time"]
    offsets = new_offset_times(data)

    blink.set_title(f"{actor}: blinks and eye movement")
    for column, style in zip(BLINKS, ["-", "--"]):
        blink.plot(times, data[column], style, label=column)
    blink.set_ylabel("weight (0 to 1)")

    for column in LOOKS:
        look.plot(times, data[column], label=column)
    look.set_ylabel("weight (0 to 1)")

    for column, label, colour, style in ANGLES:
        angle.plot(times, [math.degrees(value) for value in data[column]], style, color=colour, label=label)
    angle.set_ylabel("angle (degrees)")
    angle.set_xlabel("time (s)")

    for panel in (blink, look):
        panel.set_ylim(-0.05, 1.05)
    for panel in (look, angle):
        for i, when in enumerate(offsets):
            panel.axvline(when, color="grey", linewidth=0.8, linestyle="--",
                          label="new random eye offset" if i == 0 else None)
    for panel in panels:
        panel.grid(True, alpha=0.3)
        # A frame's width of room on the left, so that a mark on the first frame shows.
        panel.set_xlim(2 * times[0] - times[1], times[-1])
        panel.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small", frameon=False)


def draw(series, actors, png):
    figure, axes = pyplot.subplots(3, len(actors), figsize=(11 * len(actors), 8), sharex="col", squeeze=False)
    for column, actor in enumerate(actors):
        draw_actor(axes[:, column], actor, series[actor])
    figure.tight_layout()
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
