# Turns bench/run's results (tab-separated records) into the table and the
# targets. Records:
#   in   label role bytes pages
#   run  label command round wall_seconds cpu_seconds peak_kilobytes elapsed_seconds
#   out  label command bytes sheets
# (wall: to the microsecond; elapsed: /usr/bin/time's own figure, in hundredths)
# With quick set, only the table.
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

function target(passed, text) {
    printf "%s  %s\n", passed ? "PASS" : "FAIL", text
    if (passed) passes++
    else failures++
}

$1 == "in" {
    inputs[++inputCount] = $2
    role[$2] = $3
    inBytes[$2] = $4
    inPages[$2] = $5
    if ($3 != "extra" && $3 != "quick") byRole[$3] = $2
}
$1 == "run" {
    for (field = 5; field <= 7; field++) {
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
    commandCount = split("rewrite 4-up booklet 9-up-b", commands, " ")
    for (i = 1; i <= inputCount; i++) {
        input = inputs[i]
        for (c = 1; c <= commandCount; c++) {
            command = commands[c]
            wall[input, command] = median(input SUBSEP command SUBSEP 5)
            cpu[input, command] = median(input SUBSEP command SUBSEP 6)
            peak[input, command] = median(input SUBSEP command SUBSEP 7)
            wallRatio[input, command] = pairedRatio(input, command, input, "rewrite", 5)
            peakRatio[input, command] = pairedRatio(input, command, input, "rewrite", 7)
        }
    }

    print ""
    printf "%-20s %-8s %8s %6s %8s %9s %6s %7s %18s %7s\n", \
        "input", "command", "wall s", "x rw", "cpu s", "peak MiB", "x rw", "out/in", "out/(in+1K*sheets)", "sheets"
    for (i = 1; i <= inputCount; i++) {
        input = inputs[i]
        printf "%s: %d pages, %.1f MiB\n", input, inPages[input], inBytes[input] / 1048576
        for (c = 1; c <= commandCount; c++) {
            command = commands[c]
            perSheet = inBytes[input] + 1024 * sheets[input, command]
            printf "%-20s %-8s %8.3f %6s %8.2f %9.1f %6s %7.3f %18.3f %7d\n", "", command, \
                wall[input, command], shown(wallRatio[input, command]), \
                cpu[input, command], peak[input, command] / 1024, \
                shown(peakRatio[input, command]), \
                outBytes[input, command] / inBytes[input], outBytes[input, command] / perSheet, \
                sheets[input, command]
        }
    }
    print "wall s, cpu s (user + system), peak MiB: medians over the rounds; wall to the microsecond"
    print "x rw: median over the rounds of the ratio to the same round's rewrite"
    print "out/(in+1K*sheets): output size over input size plus 1 KiB per sheet"

    small = byRole["small"]
    large = byRole["large"]
    if (small != "" && large != "") {
        print ""
        printf "%s -> %s: time x, memory x (medians over the rounds)\n", small, large
        for (c = 1; c <= commandCount; c++) {
            command = commands[c]
            growth[command, 5] = pairedRatio(large, command, small, command, 5)
            growth[command, 7] = pairedRatio(large, command, small, command, 7)
            printf "  %-8s %6s %6s\n", command, shown(growth[command, 5]), shown(growth[command, 7])
        }
    }

    passes = 0
    failures = 0
    checked = 0
    for (i = 1; i <= inputCount; i++) {
        input = inputs[i]
        if (quick) break
        if (!checked++) print "\ntargets:"
        limit = role[input] == "extra" ? 1.0 : 1.2
        r = wallRatio[input, "4-up"]
        target(r >= 0 && r <= limit, sprintf("%s: 4-up wall time %s x rewrite (limit %.1f)", input, shown(r), limit))
        r = peakRatio[input, "4-up"]
        target(r >= 0 && r <= limit, sprintf("%s: 4-up peak memory %s x rewrite (limit %.1f)", input, shown(r), limit))
        for (c = 2; c <= commandCount; c++) {
            command = commands[c]
            allowed = 1.05 * inBytes[input] + 1024 * sheets[input, command]
            target(outBytes[input, command] <= allowed, \
                sprintf("%s: %s output %.0f bytes, allowed %.0f", input, command, outBytes[input, command], allowed))
        }
    }
    if (!quick && small != "" && large != "") {
        for (c = 2; c <= commandCount; c++) {
            command = commands[c]
            r = growth[command, 5]
            target(r >= 0 && r <= 11, sprintf("%s -> %s: %s wall time x %s (limit 11)", small, large, command, shown(r)))
            r = growth[command, 7]
            target(r >= 0 && r <= 11, sprintf("%s -> %s: %s peak memory x %s (limit 11)", small, large, command, shown(r)))
        }
    }
    if (checked) printf "%d passed, %d failed\n", passes, failures
    if (check && failures) exit 1
}
