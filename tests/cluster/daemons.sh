# Brings up, on this machine and on loopback only, the engines that run studies across
# machines: an sshd for GNU parallel's second host, and munge, slurmctld and slurmd for a
# one-node Slurm. Everything lives in one temporary folder; every daemon runs in the
# foreground as a child of the calling shell and is stopped by its pid. Sourced by the
# cluster tests and by bench/routes; `tests/cluster/up.sh` starts them by hand.
#
# A daemon that does not come up makes its function print the daemon's own messages and
# return 1.

DAEMON_PIDS=()

say() { echo "==> $*" >&2; }

# A TCP port of 127.0.0.1 that nothing listens on right now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_for SECONDS PID LOG COMMAND...: runs COMMAND until it succeeds; fails with LOG
# when the daemon PID has ended or SECONDS have passed.
wait_for() {
    local seconds=$1 pid=$2 log=$3
    shift 3
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "El demonio (pid $pid) terminó al arrancar; su salida:" >&2
            cat "$log" >&2
            return 1
        fi
        if ((SECONDS >= deadline)); then
            echo "El demonio (pid $pid) no respondió en ${seconds} s; su salida:" >&2
            cat "$log" >&2
            return 1
        fi
        sleep 0.2
    done
}

# start_sshd DIR: an sshd on 127.0.0.1 with its own host key, config and a throw-away
# client key for root. Writes DIR/ssh/config, where the host "loopback" is that sshd;
# sets SSHD_PID and SSH_CONFIG.
start_sshd() {
    local dir=$1/ssh
    mkdir -p "$dir"
    chmod 700 "$dir"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key"
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    # sshd wants its privilege separation folder even when it never uses it.
    mkdir -p /run/sshd
    chmod 755 /run/sshd
    local port
    port=$(free_port)
    cat >"$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
MaxSessions 100
AcceptEnv LANG LC_*
CONF
    cat >"$dir/config" <<CONF
Host loopback
    HostName 127.0.0.1
    Port $port
    User root
    IdentityFile $dir/client_key
    IdentitiesOnly yes
    UserKnownHostsFile $dir/known_hosts
    StrictHostKeyChecking accept-new
    BatchMode yes
    ControlMaster no
CONF
    SSH_CONFIG=$dir/config
    say "sshd en 127.0.0.1:$port"
    /usr/sbin/sshd -D -e -f "$dir/sshd_config" >"$dir/sshd.log" 2>&1 &
    SSHD_PID=$!
    DAEMON_PIDS+=("$SSHD_PID")
    wait_for 20 "$SSHD_PID" "$dir/sshd.log" ssh -F "$SSH_CONFIG" loopback true
}

# start_munge DIR: munged with a throw-away key and its socket in DIR/munge. Sets
# MUNGED_PID and MUNGE_SOCKET.
start_munge() {
    local dir=$1/munge
    # munged checks the path to its socket: every folder on it searchable by all and
    # writable by its owner only.
    mkdir -p "$dir"
    chmod 755 "$1" "$dir"
    head -c 1024 /dev/urandom >"$dir/munge.key"
    chmod 400 "$dir/munge.key"
    MUNGE_SOCKET=$dir/munge.socket
    say "munged en $MUNGE_SOCKET"
    munged --foreground --key-file="$dir/munge.key" --socket="$MUNGE_SOCKET" \
        --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" \
        --seed-file="$dir/munged.seed" >"$dir/munged.out" 2>&1 &
    MUNGED_PID=$!
    DAEMON_PIDS+=("$MUNGED_PID")
    wait_for 20 "$MUNGED_PID" "$dir/munged.out" \
        sh -c "munge -n -S '$MUNGE_SOCKET' | unmunge -S '$MUNGE_SOCKET'"
}

# start_slurm DIR: munged, then slurmctld and slurmd of a one-node cluster on
# 127.0.0.1, with its slurm.conf, state and spool in DIR/slurm. The node takes this
# machine's processors as `slurmd -C` finds them; its partition is "estudio". Sets
# SLURMCTLD_PID, SLURMD_PID and exports SLURM_CONF for sbatch, squeue and sinfo.
start_slurm() {
    start_munge "$1" || return 1
    local dir=$1/slurm
    mkdir -p "$dir/state" "$dir/spool"
    local node
    node=$(slurmd -C | head -n 1 | sed -e 's/^NodeName=[^ ]*//' -e 's/RealMemory=[0-9]*//')
    cat >"$dir/slurm.conf" <<CONF
ClusterName=tarnix
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$MUNGE_SOCKET
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName=nodo NodeHostname=localhost NodeAddr=127.0.0.1 $node State=UNKNOWN
PartitionName=estudio Nodes=nodo Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$dir/slurm.conf
    say "slurmctld y slurmd con $SLURM_CONF"
    slurmctld -D -i -f "$SLURM_CONF" >"$dir/slurmctld.log" 2>&1 &
    SLURMCTLD_PID=$!
    DAEMON_PIDS+=("$SLURMCTLD_PID")
    wait_for 30 "$SLURMCTLD_PID" "$dir/slurmctld.log" scontrol ping || return 1
    slurmd -D -N nodo -f "$SLURM_CONF" >"$dir/slurmd.log" 2>&1 &
    SLURMD_PID=$!
    DAEMON_PIDS+=("$SLURMD_PID")
    wait_for 30 "$SLURMD_PID" "$dir/slurmd.log" \
        sh -c 'sinfo -h -N -o %t | grep -qx idle'
}

# Stops every daemon started here, last started first, and waits for each to end.
stop_daemons() {
    local i pid
    for ((i = ${#DAEMON_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${DAEMON_PIDS[i]}
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    DAEMON_PIDS=()
    return 0
}
