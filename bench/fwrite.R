# data.table's fwrite, the fastest general CSV writer, writing the matrix of a QLX file (all
# cores, ";" and CR LF) into a new file; prints the milliseconds fwrite took inside R, after
# one untimed write:
#   Rscript fwrite.R FILE.qlx COLUMNS OUTPUT.csv
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(data.table))
setDTthreads(0)
qlx <- args[1]
columns <- as.integer(args[2])
output <- args[3]
rows <- file.size(qlx) %/% (4 * columns)
words <- readBin(qlx, what = "integer", n = rows * columns, size = 4, endian = "little")
table <- as.data.table(matrix(words, nrow = rows, ncol = columns))
fwrite(table, output, sep = ";", eol = "\r\n", col.names = FALSE)
unlink(output)
invisible(system("sync"))
start <- proc.time()[["elapsed"]]
fwrite(table, output, sep = ";", eol = "\r\n", col.names = FALSE)
cat(sprintf("%.3f\n", 1000 * (proc.time()[["elapsed"]] - start)))
