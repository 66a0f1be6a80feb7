"""The demo's picture: each client's lag over the run with the moments of the commands marked,
and the master's track with each client's drawn over it. Written with gnuplot (pngcairo).

samples: [(t, {pc name: {"lat": deg, "lon": deg, "lag": ms}})], each value None where there is
none yet, the master's name "master"; events: [(t, label)]. Returns None, or why no picture was written.
"""
import os
import shutil
import subprocess
import tempfile

COLOURS = ("#d62728", "#1f77b4", "#2ca02c", "#9467bd")


def number(value, digits):
    """A value for gnuplot's data file; NaN where there is none, which gnuplot leaves out."""
    return "NaN" if value is None else "%.*f" % (digits, value)


def gnuplot_text(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def write_picture(path, samples, events, clients, title="Tandemix 2004 demo"):
    if not shutil.which("gnuplot"):
        return "gnuplot is missing"
    if not samples:
        return "no samples"
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    work = tempfile.mkdtemp(prefix="tandemix-picture-")
    try:
        data = {}
        for name in ["master"] + list(clients):
            file = os.path.join(work, name + ".dat")
            with open(file, "w") as f:
                for t, pcs in samples:
                    s = pcs.get(name)
                    if not s:
                        continue
                    f.write("%.3f %s %s %s\n" % (t, number(s.get("lon"), 7), number(s.get("lat"), 7),
                                                 number(s.get("lag"), 3)))
            data[name] = file
        script = [
            "set terminal pngcairo size 860,800 font 'DejaVu Sans,10'",
            'set output "%s"' % gnuplot_text(os.path.abspath(path)),
            "set multiplot layout 2,1 title \"%s\"" % gnuplot_text(title),
            "set key top left",
            "set grid",
            'set title "Lag of each client: newest applied sample, ms"',
            'set xlabel "time since the master started, s"',
            'set ylabel "lag, ms"',
            "set yrange [0:*]",
        ]
        for i, (t, label) in enumerate(events):
            script.append("set arrow %d from %.3f, graph 0 to %.3f, graph 1 nohead dt 2 lc "
                          "rgb '#555555'" % (i + 1, t, t))
            script.append('set label %d "%s" at %.3f, graph %.2f offset 0.5,0 font ",9"' %
                          (i + 1, gnuplot_text(label), t, 0.95 - 0.07 * i))
        plots = ['"%s" using 1:4 with lines lw 1.5 lc rgb "%s" title "%s"' %
                 (gnuplot_text(data[c]), COLOURS[(i + 1) % len(COLOURS)], gnuplot_text(c))
                 for i, c in enumerate(clients)]
        script.append("plot " + ", ".join(plots))
        script += [
            "unset arrow", "unset label", "set yrange [*:*]",
            'set title "Tracks: the master, each client over it"',
            'set xlabel "longitude, degrees"', 'set ylabel "latitude, degrees"',
            "set size ratio -1",
            "set key bottom left",
        ]
        plots = ['"%s" using 2:3 with lines lw 6 lc rgb "%s" title "master"' %
                 (gnuplot_text(data["master"]), COLOURS[0])]
        plots += ['"%s" using 2:3 with points pt 7 ps 0.4 lc rgb "%s" title "%s"' %
                  (gnuplot_text(data[c]), COLOURS[(i + 1) % len(COLOURS)], gnuplot_text(c))
                  for i, c in enumerate(clients)]
        script.append("plot " + ", ".join(plots))
        script.append("unset multiplot")
        gp = os.path.join(work, "picture.gp")
        with open(gp, "w") as f:
            f.write("\n".join(script) + "\n")
        r = subprocess.run(["gnuplot", gp], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=60)
        if r.returncode != 0:
            return "gnuplot failed: " + r.stderr.strip()
        return None
    finally:
        shutil.rmtree(work, ignore_errors=True)
