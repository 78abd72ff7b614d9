# Turns bench/run's results (tab-separated records) into the table, the
# targets and the same table in markdown for the README. Records:
#   in   label role bytes pages
#   run  label command round wall_seconds cpu_seconds peak_kilobytes elapsed_seconds minor_faults
#   out  label command bytes sheets
# (wall: to the microsecond; elapsed: /usr/bin/time's own figure, in hundredths)
# With quick set, no targets. when: the line on when and where, for the markdown.
# Plain POSIX awk, so that mawk from Debian's base will do.

function median(key,    n, i, j, value, sorted) {
    n = samples[key]
    for (i = 1; i <= n; i++) sorted[i] = sample[key, i]
    for (i = 2; i <= n; i++) {
        value = sorted[i]
        for (j = i - 1; j >= 1 && sorted[j] > value; j--) sorted[j + 1] = sorted[j]
        sorted[j + 1] = value
    }
    if (n % 2) return sorted[(n + 1) / 2]
    return (sorted[n / 2] + sorted[n / 2 + 1]) / 2
}

function ratio(a, b) { return b > 0 ? a / b : -1 }

# The median over the rounds of each round's ratio of one run to another:
# the machine's speed drifts, and runs close in time drift alike.
function pairedRatio(input, command, baseInput, baseCommand, field,    round, key, value) {
    key = input SUBSEP command SUBSEP baseInput SUBSEP baseCommand SUBSEP field
    samples[key] = 0
    for (round = 1; round <= rounds; round++) {
        value = ratio(measured[input, command, round, field], measured[baseInput, baseCommand, round, field])
        if (value < 0) return -1
        sample[key, ++samples[key]] = value
    }
    return median(key)
}

function shown(r) { return r < 0 ? "-" : sprintf("%.2f", r) }

# 20000 as 20,000.
function grouped(n,    text, tail) {
    text = sprintf("%d", n)
    tail = ""
    while (length(text) > 3) {
        tail = "," substr(text, length(text) - 2) tail
        text = substr(text, 1, length(text) - 3)
    }
    return text tail
}

function target(passed, text) {
    printf "%s  %s\n", passed ? "PASS" : "FAIL", text
    if (passed) passes++
    else failures++
}

# The documents the speed targets are about: real ones and the big generated ones.
function speedChecked(input) {
    return role[input] == "extra" || role[input] == "large" || role[input] == "streams"
}

function described(input) {
    if (role[input] == "small" || role[input] == "large") return "generated"
    if (role[input] == "streams") return "generated, 3 streams a page"
    if (role[input] == "quick") return "generated (quick)"
    return input
}

$1 == "in" {
    inputs[++inputCount] = $2
    role[$2] = $3
    inBytes[$2] = $4
    inPages[$2] = $5
    if ($3 != "extra" && $3 != "quick") byRole[$3] = $2
}
$1 == "run" {
    for (field = 5; field <= 9; field++) {
        key = $2 SUBSEP $3 SUBSEP field
        sample[key, ++samples[key]] = $field
        measured[$2, $3, $4, field] = $field
    }
    if ($4 > rounds) rounds = $4
}
$1 == "out" {
    outBytes[$2, $3] = $4
    sheets[$2, $3] = $5
}

END {
    commandCount = split("rewrite clean pymupdf 4-up booklet 9-up-b", commands, " ")
    split("qpdf rewrite|mutool clean|PyMuPDF 4-up|tessimo 4|tessimo 2 -k 1|tessimo 9 -b", names, "|")
    # commands[firstTool] on are tessimo's.
    firstTool = 4
    for (i = 1; i <= inputCount; i++) {
        input = inputs[i]
        for (c = 1; c <= commandCount; c++) {
            command = commands[c]
            wall[input, command] = median(input SUBSEP command SUBSEP 5)
            cpu[input, command] = median(input SUBSEP command SUBSEP 6)
            peak[input, command] = median(input SUBSEP command SUBSEP 7)
            faults[input, command] = median(input SUBSEP command SUBSEP 9)
            wallRatio[input, command] = pairedRatio(input, command, input, "rewrite", 5)
            peakRatio[input, command] = pairedRatio(input, command, input, "rewrite", 7)
            wallToScript[input, command] = pairedRatio(input, command, input, "pymupdf", 5)
        }
    }

    print ""
    printf "%-16s %8s %6s %6s %8s %9s %6s %9s %8s %7s %7s %7s\n", \
        "command", "wall s", "x qpdf", "x py", "cpu s", "peak MiB", "x qpdf", "minflt", "out MiB", "out/in", \
        "out/lim", "sheets"
    for (i = 1; i <= inputCount; i++) {
        input = inputs[i]
        printf "%s: %d pages, %.1f MiB\n", input, inPages[input], inBytes[input] / 1048576
        for (c = 1; c <= commandCount; c++) {
            command = commands[c]
            perSheet = inBytes[input] + 1024 * sheets[input, command]
            printf "%-16s %8.3f %6s %6s %8.2f %9.1f %6s %9d %8.2f %7.3f %7.3f %7d\n", names[c], \
                wall[input, command], shown(wallRatio[input, command]), shown(wallToScript[input, command]), \
                cpu[input, command], peak[input, command] / 1024, shown(peakRatio[input, command]), \
                faults[input, command], outBytes[input, command] / 1048576, \
                outBytes[input, command] / inBytes[input], outBytes[input, command] / perSheet, \
                sheets[input, command]
        }
    }
    print "wall s, cpu s (user + system), peak MiB, minflt (minor page faults): medians over the rounds"
    print "x qpdf, x py: median over the rounds of the ratio to the same round's qpdf rewrite, PyMuPDF script"
    print "out/lim: output size over input size plus 1 KiB per sheet"

    small = byRole["small"]
    large = byRole["large"]
    if (small != "" && large != "") {
        print ""
        printf "%s -> %s: time x, memory x (medians over the rounds)\n", small, large
        for (c = 1; c <= commandCount; c++) {
            command = commands[c]
            growth[command, 5] = pairedRatio(large, command, small, command, 5)
            growth[command, 7] = pairedRatio(large, command, small, command, 7)
            printf "  %-16s %6s %6s\n", names[c], shown(growth[command, 5]), shown(growth[command, 7])
        }
    }

    passes = 0
    failures = 0
    checked = 0
    for (i = 1; i <= inputCount; i++) {
        input = inputs[i]
        if (quick) break
        if (!checked++) print "\ntargets:"
        for (c = firstTool; c <= commandCount; c++) {
            command = commands[c]
            if (speedChecked(input)) {
                r = wallRatio[input, command]
                target(r >= 0 && r <= 0.5, \
                    sprintf("%s: %s wall time %s x qpdf rewrite (limit 0.5)", input, names[c], shown(r)))
                r = wallToScript[input, command]
                target(r >= 0 && r <= 0.5, \
                    sprintf("%s: %s wall time %s x PyMuPDF 4-up (limit 0.5)", input, names[c], shown(r)))
            }
            r = peakRatio[input, command]
            target(r >= 0 && r <= 0.9, \
                sprintf("%s: %s peak memory %s x qpdf rewrite (limit 0.9)", input, names[c], shown(r)))
            allowed = 1.05 * inBytes[input] + 1024 * sheets[input, command]
            target(outBytes[input, command] <= allowed, \
                sprintf("%s: %s output %.0f bytes, allowed %.0f", input, names[c], outBytes[input, command], allowed))
        }
    }
    if (!quick && small != "" && large != "") {
        for (c = firstTool; c <= commandCount; c++) {
            command = commands[c]
            r = growth[command, 5]
            target(r >= 0 && r <= 11, sprintf("%s -> %s: %s wall time x %s (limit 11)", small, large, names[c], shown(r)))
            r = growth[command, 7]
            target(r >= 0 && r <= 11, sprintf("%s -> %s: %s peak memory x %s (limit 11)", small, large, names[c], shown(r)))
        }
    }
    if (checked) printf "%d passed, %d failed\n", passes, failures

    # The README's table, to paste as it is.
    print ""
    print "markdown:"
    print ""
    printf "Measured %s; × is the median over the rounds of the ratio to the same round's qpdf rewrite or PyMuPDF script:\n", when
    print ""
    print "| input | pages | MiB | command | wall s | × qpdf | × PyMuPDF | peak MiB | × qpdf | out MiB |"
    print "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= inputCount; i++) {
        input = inputs[i]
        for (c = 1; c <= commandCount; c++) {
            command = commands[c]
            if (c == 1) head = sprintf("| %s | %s | %.1f |", described(input), grouped(inPages[input]), \
                inBytes[input] / 1048576)
            else head = "| | | |"
            printf "%s %s | %.3f | %s | %s | %.1f | %s | %.1f |\n", head, names[c], wall[input, command], \
                shown(wallRatio[input, command]), shown(wallToScript[input, command]), peak[input, command] / 1024, \
                shown(peakRatio[input, command]), outBytes[input, command] / 1048576
        }
    }
    if (small != "" && large != "") {
        print ""
        printf "From %s to %s pages:", grouped(inPages[small]), grouped(inPages[large])
        for (c = 1; c <= commandCount; c++) {
            command = commands[c]
            printf "%s %s %s × the time and %s × the memory", (c > 1 ? ";" : ""), names[c], \
                shown(growth[command, 5]), shown(growth[command, 7])
        }
        print "."
    }
    if (checked) printf "\nTargets: %d passed, %d failed.\n", passes, failures
    if (check && failures) exit 1
}
