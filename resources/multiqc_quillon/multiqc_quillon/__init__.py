"""MultiQC plugin that reports the run statistics of a quillon output directory."""
